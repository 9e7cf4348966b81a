#include "link/flags.h"
#include "provisioning/firmware/script.h"
#include "tests/harness/fuzz/quiet_reader.h"

using namespace nvk;
using namespace nvk::firmware;
using namespace nvk::test;

FUZZ_TARGET(input) {
  const std::vector<ScriptLine> lines = parseScript(input);
  FUZZ_CHECK(std::ranges::is_sorted(lines, {}, &ScriptLine::percent));
  for (const ScriptLine& line : lines) {
    FUZZ_CHECK(line.percent <= 100 && 2 * line.bytes.size() < input.size());
  }
  if (isPlayable(lines)) return;

  // A script that cannot end, or that breaks off before, is refused before any command.
  int result = -1;
  const auto requests = requestsOf(sim::product::kTz2140Usb, [&] {
    fwInitialized = false;
    result = device_updateFirmware(input.data(), lengthOf(input), "script.txt", 0, nullptr, 0);
  });
  // No image at all is no argument.
  FUZZ_CHECK(result == (input.empty() ? 5 : 10) && requests.empty());
}
