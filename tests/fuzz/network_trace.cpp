#include "provisioning/network/trace.h"
#include "tests/harness/fuzz/target.h"

using namespace nvk;
using enum NetworkTrace::Kind;

FUZZ_TARGET(input) {
  // Whatever a server says, the password that is sent next stays out of the trace.
  NetworkTrace trace;
  for (const auto kind : {kRemark, kReceived}) trace.linesOf(kind, asText(input));
  trace.linesOf(kSent, "PASS ");
  const std::string password{asText(input).substr(0, asText(input).find('\n'))};
  const std::string shown = trace.linesOf(kSent, password + "\r\n");
  FUZZ_CHECK(shown == "> PASS ***\n" || shown == "> ***\n");
}
