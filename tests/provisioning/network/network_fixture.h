// What the tests of the network transfers share.
#pragma once

#include "tests/harness/reader_test.h"
#include "tests/harness/server.h"

namespace nvk::test {

/// The login that the FTP and mail servers accept unless they are given another.
constexpr const char* kUser = "till";
constexpr const char* kPassword = "open sesame";

/// From now on the system's only authority is that of the test's servers. Otherwise the system's
/// store is left as it is, and does not know them.
void installTestAuthority();

/// What the action's transfers trace while the network trace is on.
std::string tracedBy(const std::function<void()>& action);

inline bool holds(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace nvk::test
