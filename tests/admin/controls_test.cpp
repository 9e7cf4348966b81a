#include "tests/harness/command_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using Controls = CommandTest;

const uint8_t kClock[] = {0x24, 0x05, 0x31, 0x23, 0x59, 0x58, 0x00};
const std::string kLongText(33, 'A');

TEST_F(Controls, CommandsSendTheirBytes) {
  expectCommands({
      {{17, 23}, CALL(device_setRTCDateTime(kClock, 6)), "04-00 9A03240531 9F2103235958"},
      {{23}, CALL(device_configureButtons(1, 0, 30)), "F0-F4 01001E"},
      {{23}, CALL(device_disableBlueLED()), "F0-F6"},
      {{23}, CALL(device_enableBlueLED(nullptr, 0)), "F0-F7"},
      {{23}, CALL(device_enableBlueLED(kClock, 4)), "F0-F7 24053123"},
      {{23}, CALL(device_lcdDisplayClear()), "F0-F9"},
      {{23}, CALL(device_turnOffYellowLED()), "F0-FA"},
      {{23}, CALL(device_turnOnYellowLED()), "F0-FB"},
      {{23}, CALL(device_lcdDisplayLine1Message(kLongText.data(), 32)), "F0-FC" + repeat("41", 32)},
      {{23}, CALL(device_lcdDisplayLine2Message(kLongText.data(), 16)), "F0-FD" + repeat("41", 16)},
      {{23}, CALL(device_buzzerOnOff()), "F0-FE"},
      {{23}, CALL(device_enableRFAntenna(1)), "28-01 01"},
      {{23}, CALL(device_loadCertCA(7, kClock, 2)), "C7-17 07000000 2405"},
  });
}

TEST_F(Controls, RefusesBadArguments) {
  const Buffer large(4077);
  uint32_t number = 0;
  expectRefusals(
      23, 5,
      {CALL(device_setRTCDateTime(kClock, 7)),
       CALL(device_getRTCDateTime(out.data(), &(out.length = 5))),
       CALL(device_configureButtons(1, 1, 31)), CALL(device_configureButtons(1, 2, 0)),
       CALL(device_enableBlueLED(kClock, 3)), CALL(device_enableBlueLED(large.data(), 26)),
       CALL(device_enableBlueLED(nullptr, 4)),
       CALL(device_lcdDisplayLine1Message(kLongText.data(), 33)),
       CALL(device_lcdDisplayLine2Message(kLongText.data(), 17)), CALL(device_enableRFAntenna(2)),
       CALL(device_enableExternalLCDMessages(2)), CALL(device_getTamperStatus(nullptr)),
       CALL(device_getDeviceMemoryUsageInfo(&number, &number, nullptr)),
       CALL(device_loadCertCA(0, kClock, 0))});
  expectRefusals(23, 13, {CALL(device_loadCertCA(0, large.data(), 4077))});
}

TEST_F(Controls, ServesItsReadersOnly) {
  uint32_t number = 0;
  expectServices({
      {CALL(device_setRTCDateTime(kClock, 6)), 147, kZrgTypes, kCannotProcess, {{10, kUxaTypes}}},
      {CALL(device_getRTCDateTime(BYTES)), 147, kZrgTypes, kCannotProcess, {{10, kUxaTypes}}},
      {CALL(device_turnOnYellowLED()), 147, {23}, 2},
      {CALL(device_getTamperStatus(&number)), 147, {23}, 2},
      {CALL(device_enableExternalLCDMessages(1)), 147, {23}, 2},
  });
}

TEST_F(Controls, ClockIsFoundAmongTheTerminalData) {
  const Call clock = CALL(device_getRTCDateTime(BYTES));
  expectQueries({
      {17, clock, "03-02", {ok("9F2103235958 5F2A020840 9A03240531")}, 0, "240531235958"},
      {17, clock, "03-02", {ok("9A03240531")}, 10},
      {17, clock, "03-02", {ok("9A022405 9F210423595800")}, 10},
      {17, clock, "03-02", {status(0x0A)}, 0x0A},
  });
}

TEST_F(Controls, NumbersComeWholeOrNotAtAll) {
  std::array<uint8_t, 3> buttons{};
  std::array<uint32_t, 3> memory{};
  use(23).once("F0-F5", {ok("01001E")});
  reader().once("09-30", {ok("FF000001 00000200 00030000")});
  reader().on("F0-F5", {ok("0101")});
  reader().on("09-30", {ok(repeat("11", 11))});

  for (const int result : {0, 10}) {
    EXPECT_EQ(device_getButtonConfiguration(&buttons[0], &buttons[1], &buttons[2]), result);
    EXPECT_EQ(hex(buttons), "01001E");
    EXPECT_EQ(device_getDeviceMemoryUsageInfo(&memory[0], &memory[1], &memory[2]), result);
    EXPECT_EQ(memory, (std::array<uint32_t, 3>{0xFF000001, 0x200, 0x30000}));
  }
}

TEST_F(Controls, TamperStateIsTheFirstItemWithItsTag) {
  constexpr uint32_t kUntouched = 9;
  const std::tuple<std::string, int, uint32_t> cases[] = {{"010100 110105", 0, 1},
                                                          {"1F03110101 110100 110101", 0, 0},
                                                          {"010111", 10, kUntouched},
                                                          {"010100 1101", 10, kUntouched}};
  use(23);
  for (const auto& [items, result, expected] : cases) {
    uint32_t tampered = kUntouched;
    reader().once("C7-3A", {ok(items)});
    EXPECT_EQ(device_getTamperStatus(&tampered), result) << items;
    EXPECT_EQ(tampered, expected) << items;
  }
}

TEST_F(Controls, ExternalMessagesChangeOneBitOfTheSetting) {
  use(23).once("01-05", {ok("41 7E")});
  EXPECT_EQ(device_enableExternalLCDMessages(1), 0);
  EXPECT_EQ(sent(), (Texts{"01-05", "01-05 497E"}));
  EXPECT_TRUE(extLCDMessage);

  reader().once("01-05", {ok("49 7E")});
  reader().once("01-05", {status(0x0B)});
  EXPECT_EQ(device_enableExternalLCDMessages(0), 0x0B);
  EXPECT_EQ(sent(), (Texts{"01-05", "01-05 417E"}));

  // The check value of a reply without the setting must not be written back as one.
  EXPECT_EQ(device_enableExternalLCDMessages(0), 10);
  EXPECT_EQ(sent(), Texts{"01-05"});
  EXPECT_TRUE(extLCDMessage);
  expectIdle();
}

}  // namespace
}  // namespace nvk::test
