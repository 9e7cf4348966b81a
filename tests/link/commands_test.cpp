// The commands of the application's own.

#include "tests/harness/reader_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using OwnCommands = ReaderTest;

TEST_F(OwnCommands, ContinuationFramesAreCollected) {
  connect(NVK_DEVICE_VAQ2);
  const std::string big = repeat("11", 2041);
  const struct {
    const char* what;
    Replies replies;
    int code;
    std::string data;
  } cases[] = {
      {"three frames",
       {status(0x63, "01"), status(0x63, "0203").after(900ms), ok("04")},
       0,
       "01020304"},
      {"silence cuts it short", {status(0x63, "01")}, 10, ""},
      {"the last status counts", {status(0x63, "01"), status(0x0A)}, 10, ""},
      {"a frame breaks off", {status(0x63, "01"), ok("02").in(Reports::kUxa)}, 10, ""},
      {"more than a frame holds", {status(0x63, big), ok(big)}, 146, ""},
      {"no reply", {}, 10, ""},
  };
  for (const auto& [what, replies, code, data] : cases) {
    SCOPED_TRACE(what);
    reader().once("03-05", replies);
    Out out;
    EXPECT_EQ(device_SendDataCommandVAQ(0x03, 0x05, nullptr, 0, out.data(), &out.length), code);
    EXPECT_TRUE(code != 0 || out.hex() == data) << out.hex();
    expectIdle();
  }

  reader().once("03-05", {ok("0102")});
  Out small{1};
  EXPECT_EQ(device_SendDataCommandVAQ(0x03, 0x05, nullptr, 0, small.data(), &small.length), 146);
  EXPECT_EQ(small.length, 0);
}

TEST_F(OwnCommands, ContinuationFramesEndAfterTheWaitTime) {
  sdkWaitTime = 5;
  Replies endless{status(0x63, "01")};
  endless.insert(endless.end(), 400, status(0x63).after(50ms));
  connect(NVK_DEVICE_VAQ2).once("03-05", endless);

  Out out;
  int result = -1;
  const Millis took = durationOf(
      [&] { result = device_SendDataCommandVAQ(0x03, 0x05, nullptr, 0, out.data(), &out.length); });
  EXPECT_EQ(result, 10);
  EXPECT_GE(took, 5s);
  EXPECT_LE(took, 6s);
}

TEST_F(OwnCommands, EachFamilyGetsItsFraming) {
  const In command{"12 34"};
  const In data{"AB"};
  const struct {
    int type;
    decltype(&device_SendDataCommand) send;
    Reply reply;
    const char* request;
    const char* result;
  } cases[] = {
      {1, device_SendDataCommand, ack("0102"), "1234", "060102"},
      {21, device_SendDataCommand, ack("0102"), "1234", "060102"},
      {17, device_SendDataCommand, ok("0102"), "12-34 AB", "0102"},
      {22, device_SendDataCommandEJK, ack("0102"), "EJK 123401AB", "060102"},
  };
  for (const auto& [type, send, reply, request, result] : cases) {
    connect(type).on("", {reply});
    Out out;
    EXPECT_EQ(send(command.data(), 2, data.data(), 1, out.data(), &out.length), 0) << type;
    EXPECT_EQ(sent(), Texts{request});
    EXPECT_EQ(out.hex(), result);
  }

  reader().on("", {nak(0x6A01)});
  Out out;
  EXPECT_EQ(device_SendDataCommandEJK(command.data(), 2, nullptr, 0, out.data(), &out.length), 10);
}

TEST_F(OwnCommands, RefusalsComeInOrderWithTheCodeOfTheReadersSide) {
  const In command{repeat("12", 300)};
  Out out;
  const auto codes = [&](int length, uint8_t* reply) {
    return std::array{
        device_SendDataCommandVAQ(0x18, 0x01, nullptr, 0, reply, &out.length),
        device_SendDataCommand(command.data(), length, nullptr, 0, reply, &out.length),
        device_SendDataCommandEJK(command.data(), length, nullptr, 0, reply, &out.length),
        device_sendRiziDuviandP2_ext(0x18, 0x01, nullptr, 0, reply, &out.length, 0, 0)};
  };
  EXPECT_EQ(codes(2, out.data()), (std::array{147, 147, 147, 147}));

  connect(NVK_DEVICE_TZ9120);
  {
    const FlagScope camera{isCMRBusy};
    EXPECT_EQ(codes(2, out.data()), (std::array{165, 165, 165, 165}));
    const FlagScope swipe{isMSRBusy};
    EXPECT_EQ(codes(2, out.data()), (std::array{148, 148, 148, 148}));
    EXPECT_EQ(codes(2, nullptr), (std::array{5, 5, 5, 5}));
    connect(NVK_DEVICE_TESSOLY_HID);
    EXPECT_EQ(codes(2, out.data()), (std::array{148, 5, 5, 2}));
    EXPECT_EQ(codes(-1, nullptr), (std::array{5, 4, 4, 2}));
  }
  EXPECT_EQ(printedBy([&] {
              EXPECT_EQ(codes(0, out.data()), (std::array{10, 4, 2, 2}));
            }),
            "Can't process Tessoly HID\n");
  EXPECT_EQ(sent(), Texts{});

  connect(NVK_DEVICE_GRAVIK2_HID);
  EXPECT_EQ(device_SendDataCommandEJK(command.data(), 256, nullptr, 0, out.data(), &out.length),
            22);
  connect(NVK_DEVICE_VAQ2);
  EXPECT_EQ(device_SendDataCommand(command.data(), 3, nullptr, 0, out.data(), &out.length), 2);
}

TEST_F(OwnCommands, Tz9120CommandsHaveATimeoutOfTheirOwn) {
  connect(NVK_DEVICE_TZ9120);
  for (const auto send : {device_sendRiziDuviandP2_ext, device_sendRiziDuviandP3_ext}) {
    Out out;
    reader().once("83-01", {ok("0102").after(8s)});
    EXPECT_EQ(send(0x83, 0x01, nullptr, 0, out.data(), &out.length, 9000, 0), 0);
    EXPECT_EQ(out.hex(), "0102");

    reader().once("83-01", {status(0x63)});
    EXPECT_EQ(send(0x83, 0x01, nullptr, 0, out.data(), &out.length, 0, 0), 99);

    reader().once("83-01", {});
    EXPECT_EQ(send(0x83, 0x01, nullptr, 0, out.data(), &out.length, 0, 1), 0);
    EXPECT_EQ(out.length, 0);
    expectIdle();
  }
}

TEST_F(OwnCommands, ATz9120MayAnswerWithAckOrNak) {
  connect(NVK_DEVICE_TZ9120);
  const In frame{"C0FFEE"};
  const struct {
    int command;
    int sub;
    const char* prefix;
  } commands[] = {{0, 0, "RAW"}, {0x83, 0x01, "83-01"}};
  for (const auto& [command, sub, prefix] : commands) {
    for (const auto& [reply, code, data] :
         {std::tuple{"06", 0, ""}, {"064142", 0, "4142"}, {"151234", 0x1234, "1234"}}) {
      SCOPED_TRACE(std::string{prefix} + " answered " + reply);
      reader().once(prefix, {raw(reply)});
      Out out;
      EXPECT_EQ(durationOf([&] {
                  EXPECT_EQ(device_sendRiziDuviandP3_ext(command, sub, frame.data(), 3, out.data(),
                                                         &out.length, 0, 0),
                            code);
                }),
                0ms);
      EXPECT_EQ(out.hex(), data);
    }
  }
}

}  // namespace
}  // namespace nvk::test
