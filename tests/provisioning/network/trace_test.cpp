#include "provisioning/network/trace.h"

#include <gtest/gtest.h>

namespace nvk::test {
namespace {

using enum NetworkTrace::Kind;

// What the local servers do not bring about: HTTP/2, proxies and writes that are cut short.
TEST(NetworkTrace, MasksSecretsWhereverLibcurlShowsThem) {
  const struct {
    NetworkTrace::Kind kind;
    std::string_view text, shown;
  } cases[] = {
      {kRemark, "h2h3 [authorization: Bearer abc]\n", "* h2h3 [authorization:***\n"},
      {kRemark, "Uses proxy env variable http_proxy == 'http://till:p@ss@proxy:8080'\n",
       "* Uses proxy env variable http_proxy == 'http://***@proxy:8080'\n"},
      {kSent, "CONNECT bank:443 HTTP/1.1\r\nProxy-Author", "> CONNECT bank:443 HTTP/1.1\n"},
      {kSent, "ization: Basic YW", ""},
      {kSent, "Jj\r\n\r\n", "> Proxy-Authorization:***\n> \n"},
      {kReceived, "Set-Cookie: id=abc\r\n", "< Set-Cookie:***\n"},
      {kReceived, "331 Send the password\r\n", "< 331 Send the password\n"}};

  NetworkTrace trace;
  for (const auto& [kind, text, shown] : cases) EXPECT_EQ(trace.linesOf(kind, text), shown);
}

}  // namespace
}  // namespace nvk::test
