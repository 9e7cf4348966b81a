#include "provisioning/network/http.h"

#include <filesystem>

#include "tests/provisioning/network/network_fixture.h"

namespace nvk::test {
namespace {

namespace fs = std::filesystem;
using Manner = Server::Manner;

constexpr int kAmpleTime = 60;

int request(const std::string& url, const char* method = "GET", const std::string& headers = "",
            int headerCount = 0, const char* body = "") {
  return comm_httpRequest(url.c_str(), method, kAmpleTime, headers.c_str(), headerCount, body, 0, 0,
                          nullptr);
}

std::string head(const std::string& status, size_t length) {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

class Http : public ReaderTest {
 protected:
  Server server_{"http_server"};
};

TEST_F(Http, TheMethodDecidesWhatIsSentAndWhatIsKept) {
  const struct {
    const char* method;
    std::string bodySent;
    std::string answer;
  } cases[] = {{"POST", "a=1", head("200 OK", 7) + "POST /x"},
               {"HEAD", "", head("200 OK", 7)},
               {"GET", "", "GET /x"},
               {"PATCH", "a=1", "PATCH /x"},
               {"DELETE", "", "DELETE /x"},
               {"post", "", "post /x"}};

  for (const auto& [method, bodySent, answer] : cases) {
    SCOPED_TRACE(method);
    EXPECT_EQ(request(server_.url("/x"), method, "", 0, "a=1"), 0);
    const Server::Record received = server_.next();
    EXPECT_EQ(received.at("method"), method);
    EXPECT_EQ(received.at("body"), bodySent);
    EXPECT_EQ(contentOf("response"), answer);
  }
}

TEST_F(Http, SendsAsManyHeaderLinesAsAreCountedEachOneWhole) {
  const std::string longLine = "Second: " + std::string(5000, 'x');
  const std::string headers = "First: 1\x1C" + longLine + "\x1CThird: 3";
  const std::pair<int, std::string> cases[] = {
      {0, ""}, {2, "First: 1\n" + longLine + "\n"}, {9, "First: 1\n" + longLine + "\nThird: 3\n"}};

  for (const auto& [count, lines] : cases) {
    EXPECT_EQ(request(server_.url(), "GET", headers, count), 0);
    EXPECT_TRUE(server_.next().at("headers").ends_with("Accept: */*\n" + lines)) << count;
  }
}

TEST_F(Http, RefusesBadArgumentsInOrderAndSendsNothing) {
  const std::string url = server_.url();
  EXPECT_EQ(comm_httpRequest(nullptr, nullptr, 1, nullptr, 0, nullptr, 0, 2, nullptr), 12);
  EXPECT_EQ(comm_pingURL(1, nullptr), 12);

  const struct {
    const char *method, *headers;
    int headerCount;
    const char* body;
    int bodyLength, async, code;
  } cases[] = {{nullptr, nullptr, 0, nullptr, 0, 2, 15},
               {"GET", nullptr, 0, nullptr, 0, 2, 16},
               {"GET", "", -1, nullptr, 0, 2, 16},
               {"GET", "", 0, nullptr, 0, 2, 11},
               {"GET", "", 0, "", -1, 2, 11},
               {"GET", "", 0, "", 0, 2, 17},
               {"GET / HTTP/1.1\r\nX:", "", 0, "", 0, 0, 15},
               {"GET", "A: 1\x1CX: 2\nY: 3", 2, "", 0, 0, 16},
               {"GET", "A: 1\r", 1, "", 0, 1, 16}};
  for (const auto& [method, headers, headerCount, body, bodyLength, async, code] : cases) {
    EXPECT_EQ(comm_httpRequest(url.c_str(), method, 1, headers, headerCount, body, bodyLength,
                               async, nullptr),
              code);
  }
  EXPECT_EQ(fetch({url, "GET", 1s, {"Authorization: Basic a\r\nX: 1"}}).code, 16);
  EXPECT_TRUE(server_.takeReceived().empty());
}

TEST_F(Http, AFailedTransferLeavesTheAnswerFileEmpty) {
  writeFile("secret", "not for the network");
  server_.answer("half an answer", 200, Manner::kBrokenOff);
  const std::pair<std::string, int> cases[] = {{server_.url(), 20},
                                               // No name server is asked about a label that long.
                                               {"http://" + std::string(64, 'x') + ".invalid/", 12},
                                               {"file://" + fs::absolute("secret").string(), 20}};

  for (const auto& [url, code] : cases) {
    writeFile("response", "an earlier answer");
    EXPECT_EQ(request(url), code) << url;
    EXPECT_EQ(contentOf("response"), "") << url;
  }
}

TEST_F(Http, ASilentServerUsesUpTheTimeLimit) {
  server_.answer("", 200, Manner::kHeld);
  EXPECT_EQ(comm_httpRequest(server_.url().c_str(), "GET", 1, "", 0, "", 0, 0, nullptr), 18);
}

TEST_F(Http, TheAnswerFileIsPrivateAndNeverALink) {
  writeFile("response", "");
  fs::permissions("response", fs::perms::all);
  EXPECT_EQ(request(server_.url()), 0);
  EXPECT_EQ(modeOf("response"), 0600U);
  server_.next();

  fs::remove("response");
  writeFile("ledger", "precious");
  fs::create_symlink("ledger", "response");
  EXPECT_EQ(request(server_.url(), "POST"), 20);
  EXPECT_EQ(contentOf("ledger"), "precious");
  EXPECT_TRUE(server_.takeReceived().empty());
}

TEST_F(Http, AnAnswerFileThatIsNotARegularFileIsRefusedAtOnce) {
  {
    const HeldFifo fifo{"response"};
    EXPECT_EQ(request(server_.url()), 20);
    EXPECT_EQ(fifo.written(), "");
  }
  // No peer holds this one: opening it to write would wait for one.
  EXPECT_EQ(request(server_.url(), "POST"), 20);
  EXPECT_TRUE(server_.takeReceived().empty());
}

TEST_F(Http, TheLibrarysOwnRequestsTakeTheirAnswerInMemory) {
  const std::string body(300'000, 'q');
  const std::string reply(200'000, 'r');
  const HttpRequest post{server_.url(), "POST", Seconds{kAmpleTime}, {}, body};
  server_.answer(reply, 401);
  const HttpAnswer answer = fetch(post);
  EXPECT_EQ(answer.code, 0);
  EXPECT_TRUE(answer.text == head("401 Unauthorized", reply.size()) + reply);
  EXPECT_TRUE(server_.next().at("body") == body);
  EXPECT_TRUE(fs::is_empty("."));

  server_.answer("half an answer", 200, Manner::kBrokenOff);
  const HttpAnswer broken = fetch(post);
  EXPECT_EQ(broken.code, 20);
  EXPECT_EQ(broken.text, "");
}

TEST_F(Http, TheLibrarysOwnRequestsRefuseAnAnswerBeyondTheirLimit) {
  // A gateway or key service that never stops must not fill the till's memory.
  const HttpRequest get{server_.url(), "GET", Seconds{kAmpleTime}};
  for (const size_t size : {kLongestOwnAnswer, kLongestOwnAnswer + 1}) {
    server_.answer(std::string(size, 'a'));
    const HttpAnswer answer = fetch(get);
    EXPECT_EQ(answer.code, size <= kLongestOwnAnswer ? 0 : 20) << size;
    EXPECT_EQ(answer.text.size(), size <= kLongestOwnAnswer ? size : 0);
  }
}

template <int request>
std::string arrivedFor;

template <int request>
void collect(const char* data, int length) {
  arrivedFor<request>.append(data, length);
}

TEST_F(Http, TrailerLinesAreNoPartOfTheAnswer) {
  const std::string answer =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X-Checksum\r\n\r\nPOST /";
  const HttpRequest post{server_.url(), "POST", Seconds{kAmpleTime}, {}, "a=1"};
  server_.style({Manner::kTrailed});

  EXPECT_EQ(request(server_.url(), "POST"), 0);
  EXPECT_EQ(contentOf("response"), answer);
  const HttpAnswer kept = fetch(post);
  EXPECT_EQ(kept.text, answer);
  EXPECT_EQ(kept.body(), "POST /");
  EXPECT_EQ(comm_httpRequest(post.url.c_str(), "POST", 0, "", 0, "", 0, 1, collect<3>), 0);
  ASSERT_TRUE(awaitWorkers());
  EXPECT_EQ(arrivedFor<3>, answer);
}

TEST_F(Http, ABodyInChunksIsTakenApartWhateverTheOtherTransferEncodingLinesSay) {
  // libcurl, which finds the end of the body, takes it in chunks once one line names them.
  server_.style({Manner::kRestated});
  HttpRequest get{server_.url("/x"), "GET", Seconds{kAmpleTime}};
  for (const bool isBodyAlone : {false, true}) {
    get.isBodyAlone = isBodyAlone;
    const HttpAnswer answer = fetch(get);
    EXPECT_EQ(answer.code, 0);
    EXPECT_EQ(answer.body(), "GET /x") << isBodyAlone;
  }
}

TEST_F(Http, EachAsynchronousRequestKeepsItsOwnCallbackAndBody) {
  const std::string url = server_.url("/x");
  server_.answer("late", 200, Manner::kHeld);
  std::string body(1000, 'b');
  EXPECT_EQ(comm_httpRequest(url.c_str(), "POST", 0, "", 0, body.c_str(), 0, 1, collect<1>), 0);
  std::ranges::fill(body, '?');
  EXPECT_EQ(server_.next().at("body"), std::string(1000, 'b'));

  EXPECT_EQ(comm_httpRequest(url.c_str(), "GET", 0, "", 0, "", 0, 1, collect<2>), 0);
  EXPECT_EQ(comm_httpRequest(url.c_str(), "GET", 0, "", 0, "", 0, 1, nullptr), 0);
  server_.release();
  ASSERT_TRUE(awaitWorkers());
  EXPECT_EQ(arrivedFor<1>, head("200 OK", 4) + "late");
  EXPECT_EQ(arrivedFor<2>, "GET /x");
  EXPECT_FALSE(fs::exists("response"));

  failThreadCreation();
  EXPECT_EQ(comm_httpRequest(url.c_str(), "GET", 0, "", 0, "", 0, 1, collect<2>), 19);
}

TEST_F(Http, APingWantsAnyAnswerInTime) {
  const std::string url = server_.url();
  server_.answer("", 404);
  EXPECT_EQ(comm_pingURL(kAmpleTime, url.c_str()), 0);
  EXPECT_EQ(server_.next().at("method"), "HEAD");
  server_.style({Manner::kBulky});
  EXPECT_EQ(comm_pingURL(kAmpleTime, url.c_str()), 0) << "header lines are not kept";
  server_.style({});

  server_.answer("", 200, Manner::kHeld);
  EXPECT_EQ(comm_pingURL(1, url.c_str()), 20);
  EXPECT_EQ(comm_pingURL(kAmpleTime, "file:///dev/null"), 20);
  server_.stop();
  EXPECT_EQ(comm_pingURL(kAmpleTime, url.c_str()), 20);
}

TEST_F(Http, TheTraceShowsTheConversationWithoutItsSecrets) {
  server_.answer(R"({"token":"SECRET"})");
  const std::string trace = tracedBy([&] {
    request(server_.url("/pay?AccountToken=SECRET"), "POST",
            "authorization: Bearer SECRET\x1CX-Token: SECRET\x1CX-Lane: 4", 3,
            "<AccountToken>SECRET</AccountToken>");
  });
  EXPECT_TRUE(contains(trace, "> authorization:***\n> X-Token:***\n> X-Lane: 4\n")) << trace;
  EXPECT_TRUE(contains(trace, "< HTTP/1.1 200 OK\n")) << trace;
  EXPECT_FALSE(contains(trace, "SECRET")) << trace;
}

using Https = ReaderTest;

TEST_F(Https, TrustsTheCaFolderAloneAndElseTheSystem) {
  const Server server{"http_server", {"--tls"}};
  const std::string url = server.url("/x");
  EXPECT_EQ(request(url), 7);
  EXPECT_EQ(comm_pingURL(kAmpleTime, url.c_str()), 20);

  comm_setCAPath("pki/ca/");
  EXPECT_EQ(request(url), 0);
  EXPECT_EQ(contentOf("response"), "GET /x");
  EXPECT_EQ(comm_pingURL(kAmpleTime, url.c_str()), 0);

  installTestAuthority();
  const std::string longestPath(99, 'e');
  fs::create_directory(longestPath);
  for (const char* const none : std::array<const char*, 2>{"", nullptr}) {
    comm_setCAPath(longestPath.c_str());
    EXPECT_EQ(request(url), 7);
    comm_setCAPath(none);
    EXPECT_EQ(request(url), 0);
  }
  comm_setCAPath((longestPath + "/").c_str());
  EXPECT_EQ(request(url), 0);
}

TEST_F(Https, SendsNothingToAServerWithTheWrongCertificate) {
  comm_setCAPath(kCaFolder);
  for (const char* const identity : {"stranger", "misnamed"}) {
    Server server{"http_server", {"--tls", "--identity", identity}};
    EXPECT_EQ(request(server.url(), "POST"), 7) << identity;
    EXPECT_TRUE(server.takeReceived().empty());
  }
}

}  // namespace
}  // namespace nvk::test
