#include <filesystem>

#include "tests/harness/reader_test.h"
#include "tests/harness/server.h"

namespace nvk::test {
namespace {

using namespace sim;

// A reader of each group.
constexpr int kLrki = NVK_DEVICE_TZ2140_USB;
constexpr int kSrki = NVK_DEVICE_BRAMWAY_III;
constexpr int kPrki = NVK_DEVICE_VAQ2;

struct Report {
  int code;
  std::optional<std::string> text;
  bool pollerAside;
};

void noteReport(int code, const char* text) {
  events<Report>().push({code, text != nullptr ? std::optional<std::string>{text} : std::nullopt,
                         isCommandRunning()});
}

std::string accepted(int stage, const std::string& data) {
  return "<string>NORVIK0" + std::to_string(stage) + "Y" + data + "</string>";
}

class KeyInjection : public ReaderTest {
 protected:
  void SetUp() override {
    unsetenv("NVK_RKI_URL");
    unsetenv("NVK_RKI_DEMO_URL");
    NVK_setSetting("NVK_RKI_URL", service_.url().c_str());
  }

  /// A reader that plays its part in any of the three groups.
  Reader& connectWilling(int type) {
    Reader& willing = connect(type);
    willing.on("29-00", {ok(ascii("Reader v1.00"))});
    willing.on("12-01", {ok(ascii("742T001234") + "0000")});
    willing.on("55524B4930", {ack("1A")});
    willing.on("55524B4931", {ack("2B")});
    willing.on("55524B4932", {ack("3C00")});
    for (const char* const first : {"90-22", "92-00"}) willing.on(first, {ok("1A")});
    for (const char* const second : {"90-23", "92-02"}) willing.on(second, {ok("2B")});
    for (const char* const third : {"90-24", "92-04"}) willing.on(third, {ok("3C00")});
    device_registerRKICallBk(noteReport);
    return willing;
  }

  /// Waits for the end of a run, and keeps its progress lines.
  int outcome() {
    progress_.clear();
    Report report = events<Report>().next();
    for (; report.code == 261; report = events<Report>().next()) {
      EXPECT_TRUE(report.pollerAside);
      progress_.push_back(report.text.value());
    }
    EXPECT_FALSE(report.text || report.pollerAside);
    expectIdle();
    EXPECT_FALSE(events<Report>().poll()) << "a report after the last";
    return report.code;
  }

  int inject(int isProduction = 1) {
    EXPECT_EQ(device_startRKI(kCaFolder, isProduction), 0);
    return outcome();
  }

  /// One field of each post since the last call.
  Texts posted(const std::string& field) {
    Texts values;
    for (const Server::Record& post : service_.takeReceived()) values.push_back(post.at(field));
    return values;
  }

  Server service_{"key_injection", {"--tls"}};
  Texts progress_;
};

TEST_F(KeyInjection, LrkiRelaysWholeUxaReplies) {
  connectWilling(kLrki);
  EXPECT_EQ(inject(), 0);
  EXPECT_EQ(sent(), (Texts{"29-00", "12-01", "55524B4930", "55524B4931" + repeat("A1", 24),
                           "55524B4932" + repeat("A2", 80)}));
  const Texts bodies{"NORVIK01742T001234061A", "NORVIK02742T001234062B",
                     "NORVIK03742T001234063C00"};
  EXPECT_EQ(posted("body"), bodies);
  EXPECT_FALSE(std::filesystem::exists("response"));

  const auto response = [](const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const std::string url = service_.url("/api/lrki/process");
  EXPECT_EQ(progress_,
            (Texts{"firmware: " + sim::zrgFrame(0x29, 0x00, ascii("Reader v1.00")),
                   "serial number: 742T001234", "comm_httpRequest url 1: " + url,
                   "comm_httpRequest body 1: " + bodies[0],
                   "response 1: " + response(accepted(1, repeat("A1", 24))),
                   "comm_httpRequest url 2: " + url, "comm_httpRequest body 2: " + bodies[1],
                   "response 2: " + response(accepted(2, repeat("A2", 80))),
                   "comm_httpRequest url 3: " + url, "comm_httpRequest body 3: " + bodies[2],
                   "response 3: " + response(accepted(3, ""))}));
}

TEST_F(KeyInjection, SrkiServesBramwaysAndTheLaterTz2140Firmware) {
  const std::pair<int, const char*> readers[] = {{NVK_DEVICE_BRAMWAY_III, "v1.00"},
                                                 {NVK_DEVICE_BRAMWAY_III_S, "v1.00"},
                                                 {NVK_DEVICE_TZ2140_BT, "Reader v1.10.035"}};
  for (const auto& [type, version] : readers) {
    connectWilling(type).on("29-00", {ok(ascii(version))});
    EXPECT_EQ(inject(), 0);
    EXPECT_EQ(sent(), (Texts{"29-00", "12-01", "90-22", "90-23 " + repeat("B1", 42),
                             "90-24 " + repeat("B2", 80)}));
    EXPECT_EQ(posted("body"),
              (Texts{"NORVIK01742T0012341A", "NORVIK02742T0012342B", "NORVIK03742T0012343C00"}));
  }

  service_.answer(accepted(1, repeat("D1", 42) + "FF\r\n"));
  NVK_EnableLogging(NVK_LOG_TEXT, NVK_LOG_TO_CONSOLE);
  const std::string log = printedBy([&] { inject(); });
  EXPECT_EQ(sent().at(3), "90-23 " + repeat("D1", 42));
  EXPECT_NE(log.find("Command 0x90-23 response length: 17\ndata: "), std::string::npos) << log;
}

TEST_F(KeyInjection, PrkiTakesLongDataWholeAndWaitsLongerForTheReader) {
  const std::string first = repeat("E1", 1100);
  const std::string second = repeat("E2", 928);
  connectWilling(kPrki).on("92-00", {ok(be(1100) + first + be(928) + second).after(4900ms)});
  reader().on("92-04", {ok(repeat("3C", 3000)).after(4900ms)});

  EXPECT_EQ(inject(), 0);
  EXPECT_EQ(sent(), (Texts{"12-01", "12-00 00", "92-00", "92-01 " + repeat("C1", 1500),
                           "92-02 " + repeat("C0", 16), "92-03 " + repeat("C2", 2500), "92-04",
                           "90-07 01"}));
  EXPECT_EQ(posted("body"),
            (Texts{"NORVIK01742T001234" + first + ";" + second, "NORVIK02742T0012342B",
                   "NORVIK03742T001234" + repeat("3C", 3000)}));
  EXPECT_EQ(progress_.at(4), "Command Data: " + repeat("C1", 1500));
  EXPECT_EQ(progress_.at(8), "Command Data: " + repeat("C2", 2500));
}

TEST_F(KeyInjection, EachRunChoosesItsAddressAnew) {
  NVK_setSetting("NVK_RKI_DEMO_URL", service_.url("/demo/").c_str());
  const auto firstPath = [&](int isProduction) {
    inject(isProduction);
    return posted("path").at(0);
  };
  connectWilling(kLrki);
  EXPECT_EQ(firstPath(0), "/demo/api/lrki/process");
  EXPECT_EQ(firstPath(1), "/api/lrki/process");
  EXPECT_EQ(firstPath(2), "/demo/api/lrki/process");

  const std::string own = service_.url("/own");
  connectWilling(kSrki);
  for (const int clearingLength : {0, 100}) {
    device_setRKI_URL((own + "and more").c_str(), lengthOf(own));
    EXPECT_EQ(firstPath(1), "/own");
    device_setRKI_URL(own.c_str(), clearingLength);
    EXPECT_EQ(firstPath(1), "/api/srki/process");
  }

  device_setRKI_URL(own.c_str(), lengthOf(own));
  connectWilling(kPrki);
  EXPECT_EQ(firstPath(0), "/demo/api/prki/process");
}

TEST_F(KeyInjection, AMissingAddressOrAnUntrustedServiceEndsTheRun) {
  connectWilling(kSrki);
  EXPECT_EQ(printedBy([&] { EXPECT_EQ(inject(0), 259); }),
            "The setting NVK_RKI_DEMO_URL is not set\n");
  EXPECT_EQ(sent(), Texts{});

  Server impostor{"key_injection", {"--tls", "--identity", "stranger"}};
  device_setRKI_URL(impostor.url("/api/srki/process").c_str(), 99);
  EXPECT_EQ(inject(0), 259);
  EXPECT_TRUE(impostor.takeReceived().empty());
  EXPECT_TRUE(progress_.back().starts_with("comm_httpRequest body 1: "));
}

TEST_F(KeyInjection, NoKeyIsPostedOverAnAddressThatIsNotHttps) {
  Server clear{"key_injection"};
  const std::string insecure = clear.url();
  ASSERT_TRUE(insecure.starts_with("http://"));
  const std::string noScheme = insecure.substr(std::string_view{"http://"}.size());
  for (const int type : {kLrki, kSrki, kPrki}) {
    connectWilling(type);
    for (const std::string& address : {insecure, noScheme, "ftp://" + noScheme}) {
      SCOPED_TRACE(type);
      SCOPED_TRACE(address);
      NVK_setSetting("NVK_RKI_URL", address.c_str());
      EXPECT_EQ(printedBy([&] { EXPECT_EQ(inject(), RKI_RESULT_INSECURE_ADDRESS); }),
                "The key-injection service's address must begin with https://\n");
      const std::string own = address + "/api/srki/process";
      device_setRKI_URL(own.c_str(), lengthOf(own));
      EXPECT_EQ(inject(), RKI_RESULT_INSECURE_ADDRESS);
      device_setRKI_URL(nullptr, 0);
    }
    EXPECT_EQ(sent(), Texts{});
  }
  EXPECT_TRUE(clear.takeReceived().empty());

  NVK_setSetting("NVK_RKI_URL", ("HTTPS" + service_.url().substr(5)).c_str());
  EXPECT_EQ(inject(), RKI_RESULT_OK);
}

TEST_F(KeyInjection, AFailureOfTheReaderEndsTheRunAtThatCommand) {
  const Replies silence;
  const auto cutShort = [](uint8_t command) {
    return Replies{raw(sim::zrgFrame(command, 0x00, repeat("11", 80)).substr(0, 80))};
  };
  const struct {
    int type;
    const char* command;
    Replies replies;
    int code;
  } cases[] = {{kLrki, "29-00", silence, 258},
               {kLrki, "12-01", {status(0x0A)}, 258},
               {kLrki, "55524B4930", {nak(0x6A00)}, 258},
               {kLrki, "55524B4931", silence, 258},
               {kLrki, "55524B4932", {nak(0x6A00)}, 258},
               {kSrki, "90-22", {status(0x0A, "1A")}, 258},
               {kSrki, "90-22", silence, 258},
               {kSrki, "90-23", silence, 257},
               {kSrki, "90-24", cutShort(0x90), 258},
               {kPrki, "12-01", {ok(ascii("123456789"))}, 258},
               {kPrki, "12-00", {status(0x0A)}, 258},
               {kPrki, "92-00", {ok()}, 258},
               {kPrki, "92-00", cutShort(0x92), 258},
               {kPrki, "92-00", {ok(be(2031) + repeat("11", 2031))}, 258},
               {kPrki, "92-02", silence, 257},
               {kPrki, "92-02", {status(0x0A)}, 259},
               {kPrki, "92-03", {status(0x0A)}, 259},
               {kPrki, "92-04", cutShort(0x92), 259},
               {kPrki, "90-07", {status(0x0A)}, 259}};

  for (const auto& [type, command, replies, code] : cases) {
    SCOPED_TRACE(command);
    connectWilling(type).on(command, replies);
    EXPECT_EQ(inject(), code);
    EXPECT_TRUE(sent().back().starts_with(command));
  }
}

TEST_F(KeyInjection, SilenceAfterTheClosingCommandDoesNotVoidConfirmedKeys) {
  connectWilling(kPrki).on("90-07", Replies{});
  EXPECT_EQ(inject(), 0);
  EXPECT_EQ(sent().back(), "90-07 01");
}

TEST_F(KeyInjection, AnUnusableAnswerNeverReachesTheReader) {
  const std::string digits = repeat("AB", 42);
  const std::string first = accepted(1, digits);
  const std::string second = accepted(2, digits);
  const struct {
    int type;
    Texts answers;
    const char* lastCommand;
    int code;
  } cases[] = {{kLrki, {"<string>NORVIK01N</string>"}, "55524B4930", 259},
               {kLrki, {accepted(1, "no digits!")}, "55524B4930", 259},
               {kLrki, {first, "NORVIK02Y" + digits}, "55524B4931", 259},
               {kLrki, {first, second, second}, "55524B4932", 260},
               {kSrki, {accepted(1, repeat("AB", 41))}, "90-22", 259},
               {kSrki, {"NORVIK01Y" + digits}, "90-22", 259},
               {kSrki, {first, first}, "90-23", 259},
               {kSrki, {first, second, ""}, "90-24", 260},
               {kPrki, {accepted(1, repeat("AB", 16))}, "92-00", 259},
               {kPrki, {accepted(1, repeat("??", 16) + "AB")}, "92-00", 259},
               {kPrki, {first, accepted(2, digits + "A")}, "92-02", 259},
               {kPrki, {"NORVIK01Y" + digits, second, ""}, "92-04", 259}};

  for (const auto& [type, answers, lastCommand, code] : cases) {
    SCOPED_TRACE(answers.back());
    connectWilling(type);
    for (const std::string& answer : answers) service_.answer(answer);
    EXPECT_EQ(inject(), code);
    EXPECT_TRUE(sent().back().starts_with(lastCommand));
    EXPECT_EQ(posted("body").size(), answers.size());
  }
}

TEST_F(KeyInjection, AReaderThatTookTheFirstOnesPlaceGetsNothing) {
  connectWilling(kSrki);
  service_.answer(accepted(1, repeat("B1", 42)), 200, Server::Manner::kHeld);
  ASSERT_EQ(device_startRKI(kCaFolder, 1), 0);
  while (!events<Report>().next().text.value().starts_with("comm_httpRequest body 1")) {
  }

  connectWilling(kSrki);
  service_.release();
  EXPECT_EQ(outcome(), 258);
  EXPECT_EQ(sent(), Texts{});
}

TEST_F(KeyInjection, APostThatGetsNoAnswerEndsTheRunAfterThirtySeconds) {
  connectWilling(kSrki);
  service_.answer("", 200, Server::Manner::kHeld);
  // The post's limit runs in real time, which the test's clock only follows.
  const auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(device_startRKI(kCaFolder, 1), 0);
  EXPECT_EQ(outcome(), RKI_RESULT_SERVICE_FAILED);
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_GE(took, 30s);
  EXPECT_LT(took, 30s + 2s);
  service_.release();
}

TEST_F(KeyInjection, ARefusedStartLeavesNothingBehind) {
  EXPECT_EQ(device_startRKI(kCaFolder, 1), 147);
  const std::pair<int, int> unserved[] = {
      {NVK_DEVICE_TESSOLY_HID, 23}, {NVK_DEVICE_GRAVIK2_HID, 23}, {NVK_DEVICE_TZ9120, 2}};
  for (const auto& [type, code] : unserved) {
    connectWilling(type);
    EXPECT_EQ(device_startRKI(kCaFolder, 1), code);
  }

  connectWilling(kPrki);
  failThreadCreation();
  EXPECT_EQ(device_startRKI(kCaFolder, 1), 10);
  expectIdle();
  EXPECT_FALSE(events<Report>().poll());

  const FlagScope chipTransaction{s_stopThread};
  EXPECT_EQ(device_startRKI(kCaFolder, 1), 0);
  EXPECT_EQ(events<Report>().next().code, 258);
  EXPECT_EQ(sent(), Texts{});
}

}  // namespace
}  // namespace nvk::test
