// What the application makes of each thing that a pad can say.

#include "tests/cardholder/pin_fixture.h"

namespace nvk::test {
namespace {

using namespace sim;

class PinReplies : public PinTest {
 protected:
  struct Case {
    Replies frames;
    Texts events;
  };

  void expectEvents(int type, int (*prompt)(), const std::vector<Case>& cases) {
    connectPad(type);
    for (const Case& each : cases) {
      SCOPED_TRACE("case " + std::to_string(&each - cases.data()));
      ASSERT_EQ(prompt(), 0);
      reader().push(each.frames);
      EXPECT_EQ(outcome(), each.events);
    }
  }
};

Reply pad(uint8_t code, const std::string& data = "") { return zrg(0x62, code, data); }

/// A frame that announces 64 bytes more than it has.
Reply brokenOff(uint8_t command, const std::string& data) {
  const std::string whole = sim::zrgFrame(command, 0, data + repeat("30", 64));
  return raw(whole.substr(0, 28 + plain(data).size()));
}

TEST_F(PinReplies, OfAHalvardPad) {
  const std::string head = "000000000000 0A00" + kKsn;
  expectEvents(6, halvardPin,
               {{{nak(0x0102)}, {"1"}},
                {{ack()}, {"1"}},
                {{ack("000000000000 0800" + kBlock + "0800" + kBlock)}, {"1"}},
                {{ack(head)}, {"1"}},
                {{ack(head + "0900" + kBlock)}, {"1"}},
                {{ack(head + "0104" + repeat("11", 1025))}, {"1"}}});
}

TEST_F(PinReplies, OfAnRkPadAskedForAPin) {
  const std::string longest = repeat("31", 36);
  expectEvents(
      8, rkPin,
      {{{ack("57"), uxa("45"), ack(), ack(longest)}, {"5", "5 keys=45", "5", "2 entry=" + longest}},
       {{ack(longest + "31")}, {"1"}},
       {{nak(0x6A01)}, {"4 error=6A01"}},
       {{uxa("15 6A")}, {"1"}},
       {{uxa("4142")}, {"1"}},
       {{raw("02 FF00 06 3132 0000 03")}, {"1"}}});
}

TEST_F(PinReplies, OfAnRkPadAskedForDigits) {
  expectEvents(9, rkDigits,
               {{{ack(), ack("57"), ack("00"), uxa("31"), ack("01 70")},
                 {"5", "5", "5", "5 keys=31", "5 input=37"}},
                {{uxa("45")}, {"5 keys=45"}},
                {{ack("20" + repeat("99", 16))}, {"5 input=" + repeat("39", 32)}},
                {{ack("21" + repeat("99", 17))}, {"1"}},
                {{ack("05 1234")}, {"1"}},
                {{nak(0x0300)}, {"4 error=0300"}}});
}

TEST_F(PinReplies, OfAnRkPadAskedForAFunctionKey) {
  expectEvents(
      9, functionKey,
      {{{ack("46")}, {"5 keys=46"}},
       {{ack(), ack("463132").after(10s)}, {"5 keys=4631"}},
       {{uxa("41"), nak(0x0300), ack("45")}, {"1", "4 error=0300", "5 keys=45 error=0300"}}});
}

TEST_F(PinReplies, OfAPinCapture) {
  const std::string aesKsn = kKsn + "ABCD";
  expectEvents(23, capturePin,
               {{{pad(0, "00" + ascii(kKsn + kBlock + kBlock))}, {kCapturedPinEvent + kBlock}},
                {{pad(0, "00" + ascii(aesKsn + kBlock))}, {"2 ksn=" + aesKsn + " block=" + kBlock}},
                {{raw("0102"), zrg(0x29, 0), raw("02034B0E"), pad(0x08)}, {"5 raw=02034B0E", "3"}},
                {{pad(0x2C)}, {"6"}},
                {{pad(0x2D)}, {"6"}},
                {{pad(0x0A, kCapturedPin)}, {"1"}},
                {{pad(0, "00" + ascii(kKsn))}, {"1"}},
                {{pad(0, "00" + ascii(kKsn + "not hexadecimal!"))}, {"1"}},
                {{pad(0, "00" + ascii(aesKsn) + repeat("3131", 1025))}, {"1"}},
                {{brokenOff(0x62, kCapturedPin)}, {"1"}}});
}

TEST_F(PinReplies, OfAFelicaCode) {
  expectEvents(23, felica_getCode,
               {{{pad(0, "31"), zrg(0x2C, 0, kCapturedPin)}, {"5 input=" + kCapturedPin}},
                {{zrg(0x2C, 0, repeat("31", 1024))}, {"5 input=" + repeat("31", 1024)}},
                {{zrg(0x2C, 0, repeat("31", 1025))}, {"1"}},
                {{zrg(0x2C, 0x2D)}, {"6"}}});
}

TEST_F(PinReplies, OfTheKeyedEntriesOfAZrgPad) {
  for (const auto prompt : {amount, functionKey, digits}) {
    expectEvents(23, prompt,
                 {{{pad(0, "07")}, {"4 error=0007"}},
                  {{pad(0x0A, "07")}, {prompt == functionKey ? "1" : "4 error=0007"}},
                  {{pad(0x0A, "0031")}, {"1"}},
                  {{zrg(0x29, 0, "003132"), pad(0x08)}, {"3"}},
                  {{pad(0x2C)}, {"1"}},
                  {{pad(0)}, {"1"}},
                  {{raw("0102")}, {"1"}},
                  {{brokenOff(0x62, "003132")}, {"1"}},
                  {{pad(0, "00" + repeat("31", 1031))}, {"1"}}});
  }
  expectEvents(23, amount, {{{pad(0, "00 01 3132")}, {"5 input=3132"}}});
  expectEvents(23, functionKey, {{{pad(0, "00 41424344")}, {"5 keys=4142 raw=4344"}}});
  expectEvents(23, digits, {{{pad(0, "01 31")}, {"1"}}});
}

/// The seven items of a keyed card, after the bytes that are not read.
const std::string kPanItems = "0000000000000000 0111 0A" + kKsn + "022222 0133 0144 0155 03666666";

TEST_F(PinReplies, OfAKeyedCardOnATz9120) {
  connectPad(20).once("83-41 003C0200", {ok(kPanItems + "20 0300 ABCDEF" + kKsn).after(62s)});
  EXPECT_EQ(pin_getPAN(1, 60), 0);
  const auto [event, pan] = deliveries<PINData>().next();
  EXPECT_EQ(describe(event, *pan), "2 ksn=" + kKsn);
  EXPECT_EQ(
      (Texts{hex(pan->panEntryItem1, pan->panEntryItem1Length),
             hex(pan->panEntryItem2, pan->panEntryItem2Length),
             hex(pan->panEntryItem3, pan->panEntryItem3Length),
             hex(pan->panEntryItem4, pan->panEntryItem4Length),
             hex(pan->panEntryItem5, pan->panEntryItem5Length),
             hex(pan->panEntryItem6, pan->panEntryItem6Length),
             hex(pan->entryData, pan->entryDataLength), hex(pan->entryKSN, pan->entryKSNLength)}),
      (Texts{"11", "2222", "33", "44", "55", "666666", "ABCDEF", kKsn}));

  const struct {
    Reply reply;
    int result;
    Texts events;
  } cases[] = {{ok(kPanItems + "00 0000").after(119s), 0, {"2 ksn=" + kKsn}},
               {ok(kPanItems + "00"), 10, {"1"}},
               {ok(kPanItems + "20 0400 ABCDEF" + kKsn), 10, {"1"}},
               {ok("0000000000000000 11" + repeat("00", 40)), 10, {"1"}},
               {status(0x08), 8, {}}};
  for (const auto& [reply, result, events] : cases) {
    reader().once("83-41 00000000", {reply});
    EXPECT_EQ(pin_getPAN(0, 0), result);
    EXPECT_EQ(outcome(), events);
  }

  // The wait is the entry's timeout and three seconds, or 120 seconds; past it no event comes.
  const std::pair<int, Millis> waits[] = {{60, 63s}, {0, 120s}};
  for (const auto& [timeout, wait] : waits) {
    reader().once("83-41", {ok(kPanItems + "00 0000").after(wait + 100ms)});
    const Millis took = durationOf([&] { EXPECT_EQ(pin_getPAN(0, timeout), 10); });
    EXPECT_GE(took, wait);
    EXPECT_LT(took, wait + 20ms);
    EXPECT_EQ(outcome(), Texts{});
  }
}

TEST_F(PinReplies, OfAnOnlinePin) {
  const std::string block = kBlock + kBlock;
  const struct {
    int mode;
    std::string data;
    std::string event;
  } cases[] = {{0, block + ascii(kKsn), "2 ksn=" + kKsn + " block=" + block},
               {3, block + kKsn, "2 ksn=" + kKsn + " block=" + block},
               {1, block + ascii("0123456789A"), "2 ksn=0123456789 block=" + block},
               {4, block + block + ascii(kKsn + "00"), "2 ksn=" + kKsn + " block=" + block + block},
               {2, block + kKsn, "1"},
               {0, block + ascii("not hexadecimal"), "1"}};
  connectPad(20);
  for (const auto& [mode, data, event] : cases) {
    reader().once("83-43 1E" + be(mode, 1) + "00", {ok(data).after(29s)});
    EXPECT_EQ(pin_getEncryptedOnlinePIN(mode, 30), event == "1" ? 10 : 0);
    EXPECT_EQ(outcome(), Texts{event});
  }
  pin_registerCallBk(nullptr);
  EXPECT_EQ(pin_getEncryptedOnlinePIN(0, 30), 0);
}

TEST_F(PinReplies, TheExportedParsersTakeWholeFramesAndStayInside) {
  PINData record{};
  const In halvard{"020000 06 000000000000 0A00" + kKsn + "FFFF 1122"};
  parsePINBlockData(halvard.data(), halvard.length(), &record);
  EXPECT_EQ(describe(2, record), "2 ksn=" + kKsn + " block=1122");

  record = {};
  const In pan{sim::zrgFrame(0x83, 0, "0000000000000000 11" + repeat("77", 17) + "0A" + kKsn)};
  parsePINData(pan.data(), pan.length(), &record);
  EXPECT_EQ(record.panEntryItem1Length, 16);
  EXPECT_EQ(describe(2, record), "2 ksn=" + kKsn);

  parsePINData(pan.data(), pan.length(), nullptr);
  parsePINBlockData(nullptr, 30, &record);
  EXPECT_EQ(record.KSNLength, 10);
}

}  // namespace
}  // namespace nvk::test
