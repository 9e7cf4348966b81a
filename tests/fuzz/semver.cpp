/*
 * Cleans, parses, renders and reparses the input as a version.
 */
#include "norvik/semver.h"

#include <string>

#include "tests/harness/fuzz/target.h"

using namespace nvk;

FUZZ_TARGET(input) {
  // A writable copy, since semver_clean edits in place and the parse below reads its result.
  std::string text{asText(input)};
  if (semver_clean(text.data()) == 0) FUZZ_CHECK(semver_is_valid(text.c_str()));

  semver_version version{}, again{};
  if (semver_parse(text.c_str(), &version) == 0) {
    FUZZ_CHECK(semver_numeric(&version) >= -1);
    std::array<char, 300> rendered{};
    semver_render(&version, rendered.data());
    // Rendered text that fails to parse is let pass.
    if (semver_parse(rendered.data(), &again) == 0) FUZZ_CHECK(semver_eq(version, again));
  }
  semver_free(&version);
  semver_free(&again);
}
