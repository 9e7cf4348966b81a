#include "tests/harness/command_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using Device = CommandTest;

const uint8_t kFourBytes[] = {1, 2, 3, 4};
const std::string kDigestOfAbc = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";

TEST_F(Device, CommandsSendTheirBytes) {
  expectCommands({
      {{1, 2, 7, 9, kPinPad}, CALL(device_rebootDevice()), "784649"},
      {{6}, CALL(device_rebootDevice()), "76462E0000"},
      {{21, 23}, CALL(device_rebootDevice()), "77-05"},
      {{17, 21}, CALL(device_pingDevice()), "18-01"},
      {{8}, CALL(device_enterStopMode()), "78467201"},
      {{9, kPinPad}, CALL(device_setSleepModeTime(300)), "784671 012C"},
      {{23}, CALL(device_startListenNotifications()), "01-07 03"},
      {{23}, CALL(device_stopListenNotifications()), "01-07 00"},
      {{20}, CALL(device_calibrateParameters(0x7F)), "86-01 7F"},
      {{21}, CALL(device_setSystemLanguage("JPN")), "D1-27 4A50"},
      {{17}, CALL(device_controlUserInterface(kFourBytes)), "01-02 01020304"},
      {{20}, CALL(device_controlIndicator(1, 1)), "F0-FB"},
      {{20}, CALL(device_controlIndicator(1, 0)), "F0-FA"},
      {{20}, CALL(device_controlIndicator(2, 1)), "F0-FF 0201"},
      {{1, 2}, CALL(device_controlLED(1, 0x12, 500, 256)), "784606 0112 01F4 0100"},
      {{5}, CALL(device_controlLED_MSR(0x21, 500, 500)), "784606 0121"},
      {{3}, CALL(device_controlLED_ICC(2, 1500)), "724620 02 05DC"},
      {{2}, CALL(device_controlLED_ICC(1, 0)), "EJK 724620 01 0000"},
      {{1}, CALL(device_controlBeep(1, 20000, 65535)), "784604 01 4E20 FFFF"},
      {{17},
       CALL(device_setMerchantRecord(3, 7, "abc", nullptr)),
       "04-11 0301" + kDigestOfAbc + repeat("00", 65)},
      {{23},
       CALL(device_setMerchantRecord(6, 0, "abc", "u.v")),
       "04-11 0600" + kDigestOfAbc + "03 752E76" + repeat("00", 61)},
  });
}

TEST_F(Device, RefusesBadArguments) {
  expectRefusals(1, 4,
                 {CALL(device_controlLED(2, 1, 0, 0)), CALL(device_controlLED(1, 3, 0, 0)),
                  CALL(device_controlLED(1, 1, -1, 0)), CALL(device_controlLED(1, 2, 0, 65536)),
                  CALL(device_controlBeep(0, 1000, 1)), CALL(device_controlBeep(1, 999, 1)),
                  CALL(device_controlBeep(1, 20001, 1)), CALL(device_controlBeep(1, 1000, 0)),
                  CALL(device_getDateTime_Len(out.data(), &(out.length = 5)))});
  expectRefusals(23, 4,
                 {CALL(device_controlLED_ICC(3, 0)), CALL(device_controlLED_ICC(1, 250)),
                  CALL(device_setSleepModeTime(65536)), CALL(device_pollCardReader(nullptr))});
  expectRefusals(
      20, 5,
      {CALL(device_controlIndicator(4, 1)), CALL(device_controlIndicator(0, 2)),
       CALL(device_controlUserInterface(nullptr)), CALL(device_pollForToken(0, BYTES)),
       CALL(device_pollForToken(256000, BYTES)), CALL(device_setMerchantRecord(0, 1, "M", nullptr)),
       CALL(device_setMerchantRecord(1, 1, "", nullptr)),
       CALL(device_getMerchantRecord_Len(7, BYTES))});
  expectRefusals(21, 5, {CALL(device_setSystemLanguage("E")), CALL(device_setSystemLanguage({}))});
  expectRefusals(23, 5, {CALL(device_enableRK9PassThrough(2))});
  expectRefusals(23, 3333,
                 {CALL(device_setMerchantRecord(1, 1, "M", "")),
                  CALL(device_setMerchantRecord(1, 1, "M", std::string(65, 'u').c_str()))});
}

TEST_F(Device, RefusesWhileTheReaderIsBusy) {
  const std::vector<Call> calls{
      CALL(device_pingDevice()), CALL(device_controlUserInterface(kFourBytes)),
      CALL(device_setSystemLanguage("EN")), CALL(device_enableRK9PassThrough(1)),
      CALL(device_getMerchantRecord_Len(1, BYTES))};
  const FlagScope camera{isCMRBusy};
  expectRefusals(23, 165, calls);
  const FlagScope swipe{isMSRBusy};
  expectRefusals(23, 148, calls);
}

TEST_F(Device, ServesItsReadersOnly) {
  const std::set<int> tessoly{1, 2, 3, 5};
  const std::set<int> gravik{21, 22};
  expectServices({
      {CALL(device_rebootDevice()), 1, {1, 2, 3, 5, 6, 7, 8, 9, 21, 22, 23}, 10},
      {CALL(device_pingDevice()), 147, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}, 10},
      {CALL(device_enterStopMode()), 1, {8, 9}, kCannotProcess},
      {CALL(device_setSleepModeTime(1)), 1, {8, 9}, kCannotProcess, {{10, {23}}}},
      {CALL(device_getDateTime(out.data())), 1, {1, 3, 5, 8, 9}, kCannotProcess, {{11, {23}}}},
      {CALL(device_setDateTime()), 1, {1, 3, 5, 8, 9}, kCannotProcess, {{11, {23}}}},
      {CALL(device_enableRK7PassThrough(0)), 147, {23}, 2, {{23, kUxaSideTypes}}},
      {CALL(device_startListenNotifications()), 147, {23}, 2},
      {CALL(device_calibrateParameters(1)), 147, {20}, 2},
      {CALL(device_controlIndicator(0, 0)), 147, {20}, 2},
      {CALL(device_setSystemLanguage("EN")), 147, gravik, kCannotProcess},
      {CALL(device_controlUserInterface(kFourBytes)),
       147,
       {12, 13, 14, 15, 16, 17, 19, 20, 23},
       10,
       {{kCannotProcess, gravik}}},
      {CALL(device_controlLED_MSR(0, 0, 0)), 1, tessoly, 10, {{kCannotProcess, gravik}}},
      {CALL(device_controlLED_ICC(0, 0)), 1, tessoly, 10, {{kCannotProcess, gravik}}},
      {CALL(device_controlBeep(1, 1000, 1)), 1, tessoly, kCannotProcess},
      {CALL(device_getMerchantRecord(1, out.data())),
       147,
       kZrgTypes,
       kCannotProcess,
       {{10, kUxaTypes}}},
  });
}

TEST_F(Device, QueriesDecodeTheirReplies) {
  const Call clock = CALL(device_getDateTime_Len(BYTES));
  const Call slot = CALL(device_pollCardReader_Len(BYTES));
  const Call token = CALL(device_pollForToken(1500, BYTES));
  const Call merchant = CALL(device_getMerchantRecord_Len(2, BYTES));
  expectQueries({
      {1, clock, "78520150", {ack("78015006 240531235958")}, 0, "240531235958", 6},
      {kPinPad, clock, "78520150", {ack("78015006 2405312359")}, 2},
      {9, clock, "78520150", {nak(0x6A01)}, 0x6A01},
      {6, slot, "7646250000", {ack("000000 0200 AABB CC")}, 0, "AABB", 2},
      {6, slot, "7646250000", {ack("000000 0200 AABB")}, 22, "", 1},
      {6, slot, "7646250000", {ack("000000 0300 AABB")}, 10},
      {6, slot, "7646250000", {uxa("15 6A01 000000")}, 0x6A01},
      {6, slot, "7646250000", {uxa("15 6A01 00")}, 10},
      {23, token, "2C-02 0132", {ok("AABB").after(2400ms)}, 0, "AABB"},
      {23, token, "2C-02 0132", {ok("AABB").after(2600ms)}, 10},
      {17, token, "2C-02 0132", {ok()}, 0, ""},
      {6, slot, "7646250000", {ack("000000 0100 AA").after(1200ms)}, 10},
      {17, merchant, "03-11 02", {ok("0201")}, 0, "0201" + repeat("00", 97), 99},
      {17, merchant, "03-11 02", {ok("0201")}, 146, "", 98},
  });
}

TEST_F(Device, SetsTheClockInUtcAndLetsTheReaderRest) {
  using namespace std::chrono;
  setenv("TZ", "JST-9", 1);
  const std::pair<int, std::string> cases[] = {{3, "785301500806 240531235958 00"},
                                               {8, "7853015006 240531235958"},
                                               {kPinPad, "7853015006 240531235958"}};
  for (const auto& [type, request] : cases) {
    use(type);
    setWallClock(sys_days{2024y / May / 31} + 23h + 59min + 58s);
    EXPECT_EQ(durationOf([] { EXPECT_EQ(device_setDateTime(), 0); }), 400ms);
    EXPECT_EQ(sent(), Texts{plain(request)});
    uint8_t clock[NVK_DATE_TIME_SIZE];
    EXPECT_EQ(durationOf([&] { device_getDateTime(clock); }), 400ms) << "reading rests it too";
    sent();
  }
}

TEST_F(Device, PassThroughFollowsWhatTheReaderAccepted) {
  use(kVaq2Type).once("63-02", {status(0x0B)});
  EXPECT_EQ(device_enableRK9PassThrough(1), 0x0B);
  EXPECT_EQ(device_getRK9PassThroughMode(), 0);
  EXPECT_EQ(device_enableRK9PassThrough(1), 0);
  EXPECT_EQ(device_getRK9PassThroughMode(), 1);

  reader().once("63-02", {});
  EXPECT_EQ(device_enableRK9PassThrough(0), 10);
  EXPECT_EQ(device_getRK7PassThroughMode(), 1);
  EXPECT_EQ(device_enableRK7PassThrough(0), 0);
  EXPECT_EQ(device_getRK7PassThroughMode(), 0);
  EXPECT_EQ(sent(), (Texts{"63-02 01", "63-02 01", "63-02 00", "63-02 00"}));
}

TEST_F(Device, CardStatusNoticesReachTheirCallback) {
  use(kVaq2Type).once("18-01", {zrg(0xF2, 0x00, "05"), ok()});
  device_registerCardStatusFrontSwitchCallBk([](uint8_t state) { events<int>().push(state); });
  EXPECT_EQ(device_pingDevice(), 0);
  EXPECT_EQ(events<int>().poll(), 5);
}

}  // namespace
}  // namespace nvk::test
