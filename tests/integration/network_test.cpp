/*
 * Runs the library's HTTP, FTP and key loading calls against test servers and checks the returned
 * codes along with what was sent or stored. An HTTP answer lands in the file "response", which the
 * first test then uploads, so its request has to come before its upload. Two tests put a pipe
 * where a call would write its file.
 */
#include <filesystem>

#include "tests/harness/server.h"
#include "tests/integration/library_workers.h"

namespace nvk::test {
namespace {

using namespace sim;
using Network = WorkersAwaited;

TEST_F(Network, ATillPostsItsTakingsAndArchivesTheAnswer) {
  Server office{"http_server", {"--tls"}};
  office.answer("booked");
  comm_setCAPath(kCaFolder);
  ASSERT_EQ(comm_httpRequest(office.url("/takings").c_str(), "POST", 30,
                             "Content-Type: text/csv" NVK_HEADER_SEPARATOR "X-Lane: 4", 2, "12.50",
                             5, 0, nullptr),
            COMM_RESULT_OK);
  EXPECT_EQ(office.next().at("body"), "12.50");

  const Server archive{"ftp_server"};
  ASSERT_EQ(
      comm_uploadFTP(archive.url("/monday").c_str(), "till", "open sesame", "response", nullptr),
      COMM_RESULT_OK);
  // The answer file keeps the HTTP headers, so the upload ends with their blank line and then the
  // body.
  EXPECT_TRUE(contentOf("ftp/monday").ends_with("\r\n\r\nbooked"));
}

TEST_F(Network, AnAnswerFileThatIsAPipeHoldsNoTill) {
  Server office{"http_server"};
  {
    const HeldFifo fifo{"response"};
    EXPECT_EQ(comm_httpRequest(office.url().c_str(), "GET", 30, "", 0, "", 0, 0, nullptr),
              COMM_RESULT_FAILED);
    EXPECT_EQ(fifo.written(), "");
  }
  EXPECT_EQ(comm_httpRequest(office.url().c_str(), "GET", 30, "", 0, "", 0, 0, nullptr),
            COMM_RESULT_FAILED);
  // Neither request reached the service, so nothing is booked there whose answer the till could
  // not store.
  EXPECT_TRUE(office.takeReceived().empty());
}

TEST_F(Network, ADownloadIntoANamedPipeHoldsNoTill) {
  const Server server{"ftp_server"};
  writeFile("ftp/prices", "bread 2.10");
  const std::string url = server.url("/prices");
  {
    const HeldFifo fifo{"prices"};
    EXPECT_EQ(comm_downloadFTP(url.c_str(), "till", "open sesame", "prices", nullptr),
              COMM_RESULT_FAILED);
    EXPECT_EQ(fifo.written(), "");
  }
  // With the name free again the same download succeeds, so it was the pipe that made it fail.
  std::filesystem::remove("prices");
  EXPECT_EQ(comm_downloadFTP(url.c_str(), "till", "open sesame", "prices", nullptr),
            COMM_RESULT_OK);
  EXPECT_EQ(contentOf("prices"), "bread 2.10");
}

TEST_F(Network, AReaderGetsItsKeysFromTheService) {
  const Server service{"key_injection", {"--tls"}};
  connect(NVK_DEVICE_BRAMWAY_III).on("90", {ok("C0FFEE")});
  reader().on("12-01", {ok(ascii("742T001234"))});

  NVK_setSetting("NVK_RKI_URL", service.url().c_str());
  device_registerRKICallBk([](int code, const char* /*text*/) {
    // Progress codes are dropped, so that the first event in the queue is the final result.
    if (code != RKI_RESULT_PROGRESS) events<RKIResult>().push(static_cast<RKIResult>(code));
  });
  ASSERT_EQ(device_startRKI(kCaFolder, 1), 0);
  EXPECT_EQ(events<RKIResult>().next(), RKI_RESULT_OK);
  EXPECT_EQ(sent().back(), "90-24 " + repeat("B2", 80));
}

}  // namespace
}  // namespace nvk::test
