// What the tests of the network transfers share.
#pragma once

#include "support/text.h"
#include "tests/harness/reader_test.h"
#include "tests/harness/server.h"

namespace nvk::test {

/// The login that the FTP and mail servers accept unless they are given another.
constexpr const char* kUser = "till";
constexpr const char* kPassword = "open sesame";

/// From now on the system's only authority is that of the test's servers. Otherwise the system's
/// store is left as it is, and does not know them.
void installTestAuthority();

/// From now on each limit that the library puts on a server's silence is one second. libcurl keeps
/// real time.
void shortenSilenceLimits();

/// What the action's transfers trace while the network trace is on.
std::string tracedBy(const std::function<void()>& action);

/// A server that takes a connection and never greets: an HTTP server waits for its client to speak.
class SilentServer {
 public:
  std::string url(const std::string& scheme) const {
    const std::string address = server_.url();
    return scheme + address.substr(address.find(':'));
  }

 private:
  Server server_{"http_server"};
};

}  // namespace nvk::test
