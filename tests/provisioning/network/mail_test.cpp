#include "tests/provisioning/network/network_fixture.h"

namespace nvk::test {
namespace {

using Mail = ReaderTest;

int sendTestMail(const std::string& url, int useSSL, const char* password = kPassword) {
  return comm_sendEmail(url.c_str(), kUser, password, useSSL, "till@shop", "a@bank", nullptr,
                        nullptr, nullptr);
}

TEST_F(Mail, ReachesEveryRecipientAndLeavesNothingForTheNext) {
  Server server{"mail_server"};
  const std::string url = server.url();
  // Longer than libcurl's buffer, and with a line that would end the mail if it were not escaped.
  const std::string body = sim::repeat("one more line\r\n", 10'000) + ".\r\nTotal 12.50";
  EXPECT_EQ(comm_sendEmail(url.c_str(), nullptr, nullptr, 0, "till@shop", "a@bank;b@bank;",
                           "c@shop;d@shop", "Receipt", body.c_str()),
            0);
  const Server::Record mail = server.next();
  EXPECT_EQ(mail.at("from"), "till@shop");
  EXPECT_EQ(mail.at("to"), "a@bank b@bank c@shop d@shop");
  EXPECT_TRUE(mail.at("content") ==
              "To: a@bank, b@bank\r\nFrom: till@shop\r\nCc: c@shop, d@shop\r\n"
              "Subject: Receipt\r\n\r\n" +
                  body + "\r\n");

  EXPECT_EQ(sendTestMail(url, 0), 0);
  EXPECT_EQ(server.next().at("content"),
            "To: a@bank\r\nFrom: till@shop\r\nCc: \r\nSubject: SMTP example message\r\n\r\n"
            "This is a test from the NORVIK SMTP server.\r\n");
}

TEST_F(Mail, RefusesBadArgumentsInOrderAndSendsNothing) {
  Server server{"mail_server"};
  const std::string address = server.url();
  const char* const url = address.c_str();
  const struct {
    const char* url;
    int useSSL;
    const char *from, *to, *cc, *subject;
    int code;
  } cases[] = {{nullptr, 2, nullptr, nullptr, "\n", "\n", 4},
               {url, 2, nullptr, nullptr, "\n", "\n", 6},
               {url, 0, nullptr, nullptr, "\n", "\n", 8},
               {url, 0, "f@x>\r\nRCPT TO:<e@vil", nullptr, "\n", "\n", 8},
               {url, 0, "f@x", nullptr, "\n", "\n", 9},
               {url, 0, "f@x", "t@x;u@x\n", "\n", "\n", 9},
               {url, 0, "f@x", "", "", "Hello", 9},
               {url, 0, "f@x", "t@x", "c@x\r", "\n", 10},
               {url, 0, "f@x", "t@x", "c@x", "Hello\r\nBcc: e@vil", 20},
               {url, 1, "f@x", "t@x", "c@x", "TLS is not on offer", 20},
               {"file:///dev/null", 0, "f@x", "t@x", "c@x", "Hello", 20}};

  for (const auto& [serverUrl, useSSL, from, to, cc, subject, code] : cases) {
    EXPECT_EQ(comm_sendEmail(serverUrl, nullptr, nullptr, useSSL, from, to, cc, subject, ""), code);
  }
  EXPECT_TRUE(server.takeReceived().empty());
}

TEST_F(Mail, GivesUpOnASilentServer) {
  shortenSilenceLimits();
  const SilentServer silent;
  EXPECT_EQ(sendTestMail(silent.url("smtp"), 0), 20);
}

TEST_F(Mail, LogsInUnderTlsWithoutTracingTheLogin) {
  Server server{"mail_server", {"--tls"}};
  EXPECT_EQ(sendTestMail(server.url(), 1), 7);
  installTestAuthority();
  EXPECT_EQ(sendTestMail(server.url(), 1, "wrong"), 5);
  EXPECT_TRUE(server.takeReceived().empty());

  const std::string trace = tracedBy([&] { EXPECT_EQ(sendTestMail(server.url(), 1), 0); });
  EXPECT_EQ(server.next().at("to"), "a@bank");
  EXPECT_TRUE(contains(trace, "> AUTH ***\n< 334 \n> ***\n< 235 ")) << trace;
  EXPECT_TRUE(contains(trace, "> MAIL FROM:<till@shop>")) << trace;
}

}  // namespace
}  // namespace nvk::test
