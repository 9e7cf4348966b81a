#include <atomic>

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

  // A script that cannot end, or that breaks off before, is refused before any command, and leaves
  // an update under way as it was, for the whole script to finish.
  static std::atomic<int> reports;
  reports = 0;
  int result = -1;
  bool wasKept = false;
  const auto requests = requestsOf(sim::product::kTz2140Usb, [&] {
    device_registerFWCallBk([](int, int, int, int, int) { ++reports; });
    fwInitialized = true;
    result = device_updateFirmware(input.data(), lengthOf(input), "script.txt", 0, nullptr, 0);
    wasKept = fwInitialized;
  });
  // No image at all is no argument.
  FUZZ_CHECK(result == (input.empty() ? 5 : 10) && requests.empty());
  FUZZ_CHECK(wasKept && reports == 0);
  fwInitialized = false;
}
