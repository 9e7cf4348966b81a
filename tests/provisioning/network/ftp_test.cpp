/*
 * Moves files to and from local FTP and FTPS servers through libcurl and checks content, result
 * codes, progress reports and what the servers received. The transfers report through note() into
 * a list shared by the whole file, and checks that take the list empty it for the next transfer.
 * Failure tests also look at the files on both sides, since a transfer that fails must leave them
 * as they were. The FTPS fixture adds a client certificate, its key and a test authority before
 * each test.
 */
#include "provisioning/network/ftp.h"

#include <filesystem>
#include <regex>

#include "tests/provisioning/network/network_fixture.h"

namespace nvk::test {
namespace {

namespace fs = std::filesystem;

using Report = std::array<int, 3>;
using Reports = std::vector<Report>;
// The callback is a plain function without a context argument, so its reports have to be kept
// outside the tests.
Reports reports;

void note(int kind, int done, int total) { reports.push_back({kind, done, total}); }

/// Every byte value, and more than fits in one of libcurl's buffers.
std::string sampleFile() {
  std::string content(300'000, '\0');
  // The pattern repeats after 257 bytes, which divides no power of two. A buffer that is lost,
  // doubled or out of place therefore changes the content.
  for (size_t at = 0; at < content.size(); ++at) content[at] = static_cast<char>(at % 257);
  return content;
}

int get(const std::string& url, const char* localFile, const char* password = kPassword) {
  return comm_downloadFTP(url.c_str(), kUser, password, localFile, note);
}

int put(const std::string& url, const char* localFile, const char* password = kPassword) {
  return comm_uploadFTP(url.c_str(), kUser, password, localFile, note);
}

void expectReportsOfAWholeFile(int size) {
  const Reports seen = std::exchange(reports, {});
  // front() and back() need an element, so a shorter list ends the check here.
  ASSERT_GE(seen.size(), 2U);
  EXPECT_EQ(seen.front(), (Report{100, 0, size}));
  EXPECT_EQ(seen.back(), (Report{102, size, size}));
  for (size_t at = 1; at + 1 < seen.size(); ++at) EXPECT_EQ(seen[at][0], 101);
}

void expectRoundTrip(const Server& server) {
  const std::string content = sampleFile();
  writeFile("out.bin", content);
  EXPECT_EQ(put(server.url("/stored.bin"), "out.bin"), 0);
  // Comparing inside EXPECT_TRUE keeps 300,000 bytes of binary data out of the message if this
  // fails.
  EXPECT_TRUE(contentOf("ftp/stored.bin") == content);
  expectReportsOfAWholeFile(lengthOf(content));

  // The file is longer beforehand, so remains of the old content would show if the download did
  // not replace it.
  writeFile("in.bin", content + "an older and longer file");
  EXPECT_EQ(get(server.url("/stored.bin"), "in.bin"), 0);
  EXPECT_TRUE(contentOf("in.bin") == content);
  expectReportsOfAWholeFile(lengthOf(content));
}

using Ftp = ReaderTest;

TEST_F(Ftp, MovesAFileBothWaysWithProgress) {
  const Server server{"ftp_server"};
  NVK_EnableLogging(NVK_LOG_TEXT, NVK_LOG_TO_CONSOLE);
  const std::string log = printedBy([&] { expectRoundTrip(server); });
  const std::regex speed{R"(Speed: \d+\.\d{3} bytes/sec during \d+\.\d{3} seconds)"};
  EXPECT_TRUE(std::regex_search(log, speed)) << log;
}

TEST_F(Ftp, ReportsEachChangeOfTheCountOnce) {
  constexpr int64_t kGiB = 1 << 30;
  // 100 is reported when the total becomes known, 101 when the count changes and 102 when it
  // reaches the total; without a total there is no 102. Values above INT32_MAX are held there. At
  // 3 of 5 GiB both reported numbers are equal, but the kind is still 101, so completion has to be
  // judged by the real counts.
  const struct {
    std::vector<std::pair<int64_t, int64_t>> counters;
    Reports expected;
  } cases[] = {
      {{{0, 0}, {0, 9}, {0, 9}, {4, 9}, {4, 9}, {9, 9}, {9, 9}},
       {{100, 0, 9}, {101, 4, 9}, {102, 9, 9}}},
      {{{0, 0}, {4, 0}, {9, 0}}, {{101, 4, 0}, {101, 9, 0}}},
      {{{kGiB, 5 * kGiB}, {3 * kGiB, 5 * kGiB}, {5 * kGiB, 5 * kGiB}},
       {{101, kGiB, INT32_MAX}, {101, INT32_MAX, INT32_MAX}, {102, INT32_MAX, INT32_MAX}}}};

  for (const auto& [counters, expected] : cases) {
    FtpProgress progress{note};
    for (const auto& [done, total] : counters) progress.observe(done, total);
    EXPECT_EQ(std::exchange(reports, {}), expected);
  }
}

TEST_F(Ftp, DownloadsToAPrivateTempWhenNoFileIsNamedEvenIfEmpty) {
  const Server server{"ftp_server"};
  for (const std::string content : {"prices", ""}) {
    writeFile("ftp/list", content);
    EXPECT_EQ(comm_downloadFTP(server.url("/list").c_str(), kUser, kPassword, nullptr, nullptr), 0);
    EXPECT_EQ(contentOf("temp"), content);
    EXPECT_EQ(modeOf("temp"), 0600U);
  }

  fs::remove("temp");
  writeFile("ftp/list", "prices");
  // A pipe in the place of the file must make the download fail, and none of the data may reach
  // whoever holds it.
  const HeldFifo fifo{"temp"};
  EXPECT_EQ(comm_downloadFTP(server.url("/list").c_str(), kUser, kPassword, nullptr, nullptr), 20);
  EXPECT_EQ(fifo.written(), "");
}

TEST_F(Ftp, EachFailureHasItsCodeAndSparesBothFiles) {
  const Server server{"ftp_server"};
  const std::string url = server.url("/remote");
  // libcurl can read and write file URLs itself, so these have to be refused explicitly.
  const std::string fileUrl = "file://" + fs::absolute("ftp/remote").string();
  writeFile("ftp/remote", "theirs");
  writeFile("local", "ours");

  EXPECT_EQ(comm_downloadFTP(nullptr, kUser, kPassword, "local", nullptr), 12);
  EXPECT_EQ(get(server.url("/missing"), "local"), 13);
  EXPECT_EQ(get(url, "local", "wrong"), 5);
  EXPECT_EQ(get(url, "local", nullptr), 5);
  EXPECT_EQ(get(url, "no/such/folder"), 20);
  // On Linux this device can be opened, but writing to it fails as if the disk were full, which
  // tests the error after the transfer has begun.
  EXPECT_EQ(get(url, "/dev/full"), 20);
  EXPECT_EQ(get(fileUrl, "local"), 20);

  EXPECT_EQ(comm_uploadFTP(nullptr, kUser, kPassword, nullptr, nullptr), 12);
  EXPECT_EQ(put(url, nullptr), 14);
  EXPECT_EQ(put(url, "missing"), 14);
  // "ftp" is a directory, so it exists but can't be uploaded.
  EXPECT_EQ(put(url, "ftp"), 14);
  EXPECT_EQ(put(url, "local", "wrong"), 5);
  EXPECT_EQ(put(server.url("/no/such/folder"), "local"), 20);
  EXPECT_EQ(put(fileUrl, "local"), 20);

  EXPECT_EQ(contentOf("ftp/remote"), "theirs");
  EXPECT_EQ(contentOf("local"), "ours");
}

TEST_F(Ftp, GivesUpOnAServerThatNeverGreetsOrStallsInTheData) {
  // Without shorter limits this test would wait for the full timeouts.
  shortenSilenceLimits();
  writeFile("local", "ours");
  const SilentServer silent;
  EXPECT_EQ(put(silent.url("ftp") + "/remote", "local"), 20);

  const Server stalling{"ftp_server", {"--stall"}};
  writeFile("ftp/list", "prices");
  EXPECT_EQ(get(stalling.url("/list"), "local"), 20);
  // The size of "prices", 6 bytes, was announced before the server stalled, so the start is
  // reported and nothing after it.
  EXPECT_EQ(reports, (Reports{{100, 0, 6}}));
  EXPECT_EQ(contentOf("local"), "ours");
}

TEST_F(Ftp, TheLoginIsTakenWholeIsNotTracedAndCarriesNoCommand) {
  // The colon would split the name if user and password were joined into one string, and the
  // lengths would show any cut.
  const std::string user = "lane:" + std::string(200, 'u');
  const std::string password = std::string(200, 'p') + "SECRET";
  Server server{"ftp_server", {"--user", user, "--password", password}};
  writeFile("ftp/list", "prices");
  const auto logInWith = [&](const std::string& secret) {
    return comm_downloadFTP(server.url("/list").c_str(), user.c_str(), secret.c_str(), "in",
                            nullptr);
  };

  // The line break would end the PASS command and make the rest a command of its own. The login is
  // refused before the server receives anything.
  EXPECT_EQ(logInWith(password + "\r\nSTOR list"), 5);
  EXPECT_TRUE(server.takeReceived().empty());

  const std::string trace = tracedBy([&] { EXPECT_EQ(logInWith(password), 0); });
  EXPECT_EQ(server.next().at("user"), user);
  EXPECT_TRUE(contains(trace, "> PASS ***\n") && contains(trace, "> RETR list\n")) << trace;
  EXPECT_FALSE(contains(trace, "SECRET")) << trace;
}

class Ftps : public ReaderTest {
 protected:
  void SetUp() override {
    fs::copy("pki/client.pem", "clientCert.pem");
    fs::copy("pki/client.key", "privateKey.pem");
    unsetenv("NVK_FTPS_KEY_PASSPHRASE");
    NVK_setSetting("NVK_FTPS_KEY_PASSPHRASE", "test passphrase");
    installTestAuthority();
    writeFile("ftp/list", "prices");
  }

  // As a member the server is started before SetUp() runs, and each test has its own.
  Server server_{"ftp_server", {"--tls"}};
};

TEST_F(Ftps, MovesAFileBothWaysWithTheClientCertificate) { expectRoundTrip(server_); }

TEST_F(Ftps, OnlyAnEncryptedKeyNeedsThePassphrase) {
  const std::string url = server_.url("/list");
  NVK_setSetting("NVK_FTPS_KEY_PASSPHRASE", "wrong");
  EXPECT_EQ(get(url, "in"), 20);

  // With the setting removed, the download ends with a message and still sends the server nothing.
  NVK_setSetting("NVK_FTPS_KEY_PASSPHRASE", nullptr);
  EXPECT_EQ(printedBy([&] { EXPECT_EQ(get(url, "in"), 20); }),
            "The setting NVK_FTPS_KEY_PASSPHRASE is not set\n");
  EXPECT_TRUE(server_.takeReceived().empty());

  // This one is from the same authority, and holds its key in the clear.
  writeFile("clientCert.pem", contentOf("pki/server.pem"));
  // The one file holds both certificate and key, so it serves under both names. The passphrase is
  // still unset here, and the download works without it.
  writeFile("privateKey.pem", contentOf("pki/server.pem"));
  EXPECT_EQ(get(url, "in"), 0);
}

TEST_F(Ftps, NoLoginIsSentUnlessBothCertificatesAreAccepted) {
  // The first four letters are replaced, so the scheme is in capitals and the server gets no
  // client certificate.
  EXPECT_EQ(get("FTPS" + server_.url("/list").substr(4), "in"), 20) << "has no client certificate";
  EXPECT_TRUE(server_.takeReceived().empty());

  Server stranger{"ftp_server", {"--tls", "--identity", "stranger"}};
  // This time the server's certificate is the one not accepted, which has its own code, 7, in both
  // directions.
  EXPECT_EQ(get(stranger.url("/list"), "in"), 7);
  EXPECT_EQ(put(stranger.url("/list"), "clientCert.pem"), 7);
  EXPECT_TRUE(stranger.takeReceived().empty());
}

TEST_F(Ftps, ACertificateOrKeyThatIsAPipeHoldsNoTill) {
  for (const char* name : {"clientCert.pem", "privateKey.pem"}) {
    const std::string kept = contentOf(name);
    fs::remove(name);
    {
      // Opening a pipe for reading can block until someone writes to it, so the call must notice
      // the pipe and fail. The inner block ends the pipe's use before the name is removed and the
      // real file put back.
      const HeldFifo fifo{name};
      EXPECT_EQ(get(server_.url("/list"), "in"), 20) << name;
      EXPECT_EQ(fifo.written(), "");
    }
    EXPECT_TRUE(server_.takeReceived().empty()) << name;
    fs::remove(name);
    writeFile(name, kept);
  }
  // With both files restored the download works again, so the failures above were due to the pipes
  // alone.
  EXPECT_EQ(get(server_.url("/list"), "in"), 0);
}

}  // namespace
}  // namespace nvk::test
