#include "provisioning/firmware/script.h"
#include "tests/harness/fuzz/target.h"

using namespace nvk;
using namespace nvk::firmware;

FUZZ_TARGET(input) {
  const std::vector<ScriptLine> lines = parseScript(input);
  FUZZ_CHECK(std::ranges::is_sorted(lines, {}, &ScriptLine::percent));
  for (const ScriptLine& line : lines) {
    FUZZ_CHECK(line.percent <= 100 && 2 * line.bytes.size() < input.size());
  }
  const bool hasBrokenLine =
      std::ranges::count(lines, ScriptLine::Kind::kBroken, &ScriptLine::kind) > 0;
  FUZZ_CHECK(hasBrokenLine || isPlayable(afterRestart(lines)));
}
