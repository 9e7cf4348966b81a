#include <unistd.h>

#include <functional>

#include "tests/picc/picc_test.h"

namespace wend::test {
namespace {

using Requests = PiccTest;

/// A Mifare body: its twelve leading bytes, its data and their count.
std::string mifare(const std::string& head, const std::string& data = "") {
  return padded(head, 12) + padded(data, 512) + le(unhex(data).size(), 1);
}

TEST_F(Requests, EachSendsItsBytesAndCopiesOutItsReply) {
  static const UInt8 kBytes[] = {1, 2, 3, 4, 5, 6};
  const std::string pid = le(getpid(), 4);
  const std::string card = "00000000 07 FF" + repeat("C1", 16);
  Storage out{40}, second{4}, third{60};
  int variable = 0;
  UInt32 bits = 0;
  PICCD_PollInfo poll{};

  // Each call gives its status; `result` then gives what it copied out.
  const auto bytesOut = [&](int count) { return [&out, count] { return hex(out.data, count); }; };
  const auto content = [&] { return out.content(); };
  const struct {
    std::function<Status(PICC_Client*)> call;
    UInt32 command;
    std::string body;
    std::string replyBody = "";
    std::function<std::string()> result = [] { return ""; };
    std::string expected = "";
  } cases[] = {
      // clang-format off
      {[](auto c) { return PICC_SetMode(c, 3); }, 1, "03"},
      {[](auto c) { return PICC_StartPolling(c, 0x0102, [](UInt32) {}); }, 2, "02010000" + pid},
      {PICC_StopPolling, 3, ""},
      {[&](auto c) { return PICC_GetPollResult(c, &poll); }, 4, "", card,
       [&] { return hex(&poll, 22); }, "00000000 07 10" + repeat("C1", 16)},
      {[&](auto c) { return PICC_GetCurrentCardInfo(c, out.data, out.data + 1, out.data + 2); },
       5, "", card, bytesOut(19), "07 10" + repeat("C1", 16) + "EE"},
      {[&](auto c) { return PICC_CommandExchange(c, &out, 2, 3, 0x0405, &bits); },
       6, padded("A0B0", 512) + "02 03 0200 05040000", repeat("5A", 512) + "FFFF 0000 09000000",
       [&] { return out.content() + le(bits, 1); }, repeat("5A", 40) + "09"},
      {[&](auto c) { return PICC_ApduExchange(c, &out); }, 7, padded("A0B0", 512) + "0200",
       padded("6F9000", 512) + "0300", content, "6F9000"},
      {[&](auto c) { return PICC_MifareRead(c, 4, 3, &out); }, 8, mifare("00 04 0000 03"),
       mifare("", repeat("77", 48)), content, repeat("77", 40)},
      {[&](auto c) { return PICC_MifareWrite(c, 4, 1, &out); }, 9, mifare("00 04 0000 01", "A0B0")},
      {[](auto c) { return PICC_MifareAuthenticate(c, 4, 0x60, kBytes); },
       10, mifare("00 04 0000 01 60 010203040506")},
      {[](auto c) { return PICC_MifareDebit(c, 5, 6, 0x01020304); }, 11, mifare("0000 05 06", "04030201")},
      {[](auto c) { return PICC_MifareCredit(c, 5, 6, 7); }, 12, mifare("0000 05 06", "07000000")},
      {[](auto c) { return PICC_MifareBackup(c, 5, 6); }, 13, mifare("0000 05 06")},
      {[](auto c) { return PICC_RemoveCard(c, nullptr); }, 14, pid},
      {[](auto c) { return PICC_SetRcRegisters(c, 60, kBytes, 3); }, 16, "3C 03 010203"},
      {[&](auto c) { return PICC_GetRcRegisters(c, 60, out.data, 4); }, 17, "3C 04", "1122334455",
       bytesOut(5), "11223344EE"},
      {[&](auto c) { return PICC_DecRcRegister(c, 63, out.data); }, 18, "3F", "41", bytesOut(1), "41"},
      {[&](auto c) { return PICC_IncRcRegister(c, 63, out.data); }, 19, "3F", "43", bytesOut(1), "43"},
      {[](auto c) { return PICC_SetVariable(c, 8, 9); }, 20, "08 09"},
      {[&](auto c) { return PICC_GetVariable(c, 8, &variable); }, 21, "08", "FEFFFFFF",
       [&] { return le(-variable, 1); }, "02"},
      {[&](auto c) { return PICC_L1AnalogCommand(c, 2, &out); }, 22, "02", "4F4B 00 58", content, "4F4B"},
      {[](auto c) { return PICC_SetRfTimeout(c, 0x010203); }, 23, "03020100"},
      {[](auto c) { return PICC_RfReset(c, 0x0A0B); }, 24, "0B0A"},
      {[](auto c) { return PICC_SetProtocolType(c, 2); }, 25, "02"},
      {[](auto c) { return PICC_SetFrameType(c, 1); }, 26, "01"},
      {[&](auto c) { return PICC_GetRfidDriverVersion(c, &out); }, 27, "28",
       repeat("31", 32) + "FFFFFFFF", content, repeat("31", 32)},
      {[](auto c) { return PICC_SetDualAppHandling(c, 1); }, 28, "01"},
      {[](auto c) { return PICC_SetCardFilter(c, 0x0102); }, 29, "0201"},
      {[&](auto c) { return PICC_GetRfidParameterFileInfo(c, &out, &second, &third); },
       30, "28000000 04000000 3C000000",
       repeat("4E", 40) + "01000000" + repeat("56", 12) + "0C000000" + repeat("50", 52) + "FF000000",
       [&] { return out.content() + second.content() + third.content(); },
       "4E 56565656" + repeat("50", 50)},
      {PICC_EnableCardSim, 31, ""},
      {PICC_DisableCardSim, 32, ""},
      {[](auto c) { return PICC_StartPrePollCard(c, [] {}); }, 33, pid},
      {PICC_StopPrePollCard, 34, ""},
      {[&](auto c) { return PICC_GetAmpValue(c, out.data, 40, 0x0102); }, 35, "28 000000 0201",
       repeat("99", 40), bytesOut(31), repeat("99", 30) + "EE"},
      {[](auto c) { return PICC_SetRFPowerCtrlInhibitFlag(c, 1); }, 36, "01"},
      // clang-format on
  };

  for (const auto& [call, command, body, replyBody, result, expected] : cases) {
    SCOPED_TRACE(command);
    const UInt32 type = command == 35 ? 0x10024 : command == 36 ? 0x10023 : 0x10000 + command;
    const auto answeredWith = [&, &call = call](const std::string& answer) {
      out = Storage{40, "A0B0"};
      script(answer);
      sends = 0;
      const Status status = call(client);
      EXPECT_EQ(sends, 1);
      return std::pair{status, received()};
    };
    EXPECT_EQ(call(nullptr), 3U);
    EXPECT_EQ(answeredWith(reply(0x10025)).first, 0x40002U);
    EXPECT_EQ(answeredWith(reply(type, replyBody, 0x40005)).first, 0x40005U);
    EXPECT_EQ(answeredWith(reply(type, replyBody)), std::pair(0U, request(command, body)));
    EXPECT_EQ(result(), hex(unhex(expected)));
  }
}

TEST_F(Requests, WhatIsRefusedIsNotSent) {
  Storage tooLong{513, repeat("11", 513)}, overAByte{256, repeat("11", 256)}, room{8};
  Buffer noData{nullptr, 0, 8}, noRoom{room.data, 0, 0};
  UInt32 bits = 0;

  EXPECT_EQ(PICC_ApduExchange(client, &tooLong), 7U);
  EXPECT_EQ(PICC_MifareWrite(client, 0, 16, &overAByte), 7U);
  for (const Status status :
       {PICC_ApduExchange(client, &noData), PICC_CommandExchange(client, &noData, 0, 0, 0, &bits),
        PICC_MifareRead(client, 0, 1, &noData), PICC_MifareWrite(client, 0, 1, &noData),
        PICC_L1AnalogCommand(client, 0, &noRoom), PICC_GetRfidDriverVersion(client, &noRoom),
        PICC_GetRfidParameterFileInfo(client, &room, &room, nullptr),
        PICC_SetRcRegisters(client, 60, room.data, 4),
        PICC_GetRcRegisters(client, 60, room.data, 5), PICC_GetRcRegisters(client, 0, room.data, 0),
        PICC_IncRcRegister(client, 64, room.data), PICC_StartPolling(client, 1, nullptr),
        PICC_StartPrePollCard(client, nullptr)}) {
    EXPECT_EQ(status, 3U);
  }
  EXPECT_EQ(sends, 0);
  EXPECT_EQ(logged().back(), "PICC_StartPrePollCard: Bad Parameter (Callback NULL)");
}

TEST_F(Requests, AnswersThatDoNotFitAreReported) {
  Storage apdu{16, "00A4"};
  script(reply(0x10007, padded("", 512) + "1400"));
  EXPECT_EQ(PICC_ApduExchange(client, &apdu), 7U);
  EXPECT_EQ(apdu.content(), "00A4");

  Storage text{8};
  script(reply(0x10016, repeat("41", 528)));
  EXPECT_EQ(PICC_L1AnalogCommand(client, 0, &text), 7U);
  EXPECT_EQ(text.content(), repeat("41", 7) + "00");

  Storage name{8}, other{8};
  script(reply(0x1001E, padded("4E4E", 40) + "02", 7));
  EXPECT_EQ(PICC_GetRfidParameterFileInfo(client, &name, &other, &other), 7U);
  EXPECT_EQ(name.content(), "4E4E");
}

TEST_F(Requests, AFailureLeavesNoStaleResult) {
  Storage frame{8, "26"};
  UInt32 bits = 7;
  script(reply(0x10006, "", 0x40006));
  EXPECT_EQ(PICC_CommandExchange(client, &frame, 0, 0, 0, &bits), 0x40006U);
  EXPECT_EQ(frame.length + bits, 0U);

  PICCD_PollInfo poll{};
  script(reply(0x10004, "", 0x40005));
  EXPECT_EQ(PICC_GetPollResult(client, &poll), 0x40005U);
  EXPECT_EQ(poll.status, 10U);
  EXPECT_EQ(logged(), (Texts{"PICC_CommandExchange - Service status: PICC-Multiple Cards Detected",
                             "PICC_GetPollResult - Service failed: 0x40005"}));
}

TEST_F(Requests, OnlyTheRfTimeoutTakesTheReplyOfAChangeOfMode) {
  script(reply(0x10001));
  EXPECT_EQ(PICC_SetRfTimeout(client, 1), 0U);
  script(reply(0x10001));
  EXPECT_EQ(PICC_RfReset(client, 1), 0x40002U);
  EXPECT_EQ(logged(),
            Texts{"PICC_RfReset: Incorrect message response type: PICCD_RSP_SET_SERVER_MODE"});
}

TEST(PiccTexts, SomeValuesHaveNone) {
  EXPECT_STREQ(PICC_Status_String(0x40020), "PICC-Already polling");
  EXPECT_STREQ(PICC_Status_String(0x40021), "Unknown Status Code");
  EXPECT_STREQ(PICC_MessageTypeString(34), "PICCD_CMD_STOP_PREPOLLCARD");
  EXPECT_STREQ(PICC_MessageTypeString(0x10024), "PICCD_UNKNOWN_MSG_TYPE");
  EXPECT_STREQ(PICC_EventString(0x10004), "EVENT_PICC_UNKNOWN");
}

}  // namespace
}  // namespace wend::test
