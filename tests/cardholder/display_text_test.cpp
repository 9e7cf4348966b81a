#include "tests/harness/command_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using DisplayText = CommandTest;

const In kText{"41E9" + repeat("2E", 40)};
const uint8_t* const text = kText.data();

std::string textOfLength(size_t length) { return "41E9" + repeat("2E", length - 2); }

TEST_F(DisplayText, CommandsReachThePadDirectlyAndThroughAReader) {
  const std::vector<int> pads{8, 9, kPinPad};
  expectCommands({
      {pads, CALL(lcd_savePrompt(3, text, 2)), "8A4624 03 41E9"},
      {pads, CALL(lcd_savePrompt(9, text, 20)), "8A4624 09" + textOfLength(20)},
      {pads, CALL(lcd_displayPrompt(5, 2)), "8A4625 01 05"},
      {pads, CALL(lcd_displayMessage(4, text, 20)), "8A4626 03" + textOfLength(20)},
      {pads, CALL(lcd_enableBacklight(1)), "8A53010401 01"},
      {pads, CALL(lcd_enableBacklight(0)), "8A53010401 00"},
      {{23}, CALL(lcd_displayMessage(1, text, 32)), "F0-FC" + textOfLength(32)},
      {{23}, CALL(lcd_displayMessage(2, text, 16)), "F0-FD" + textOfLength(16)},
      {{23}, CALL(lcd_clearDisplay(200)), "F0-F9"},
      {{20}, CALL(lcd_clearDisplay(200)), "83-0D"},
      {{23}, CALL(lcd_setBacklight(1, 100)), "83-2F 01640000"},
  });
}

TEST_F(DisplayText, OtherReadersAreRefusedSilently) {
  const std::map<int, std::set<int>> uxaSide{{23, kUxaSideTypes}};
  int status = 0;
  expectServices({
      {CALL(lcd_clearDisplay(0)), 147, {8, 9, 20, 23}, 11, uxaSide},
      {CALL(lcd_displayMessage(1, text, 1)), 1, {8, 9, 23}, 11, uxaSide},
      {CALL(lcd_savePrompt(0, text, 1)), 1, {8, 9}, 11, uxaSide},
      {CALL(lcd_displayPrompt(0, 1)), 1, {8, 9}, 11, uxaSide},
      {CALL(lcd_enableBacklight(1)), 1, {8, 9}, 11, uxaSide},
      {CALL(lcd_getBacklightStatus(&status)), 1, {8, 9}, 11, uxaSide},
      {CALL(lcd_setBacklight(1, 1)), 147, {23}, 2},
      {CALL(lcd_getVersion(out.chars())), 11, {}, 11, uxaSide},
  });
  expectRefusals(kPinPad, 2, {CALL(lcd_setBacklight(1, 1))});
  expectRefusals(23, 11, {CALL(lcd_savePrompt(10, nullptr, 0))});
}

TEST_F(DisplayText, LimitsAreThoseOfTheDisplayThatIsReached) {
  for (const int pad : {9, kPinPad}) {
    expectRefusals(pad, 4,
                   {CALL(lcd_clearDisplay(4)), CALL(lcd_clearDisplay(254)),
                    CALL(lcd_savePrompt(10, text, 1)), CALL(lcd_savePrompt(0, text, 21)),
                    CALL(lcd_savePrompt(0, nullptr, 1)), CALL(lcd_displayPrompt(-1, 1)),
                    CALL(lcd_displayPrompt(0, 0)), CALL(lcd_displayMessage(5, text, 1)),
                    CALL(lcd_displayMessage(1, text, 0)), CALL(lcd_displayMessage(1, text, 21)),
                    CALL(lcd_enableBacklight(2)), CALL(lcd_getBacklightStatus(nullptr))});
  }
  expectRefusals(23, 5,
                 {CALL(lcd_displayMessage(1, text, 33)), CALL(lcd_displayMessage(2, text, 17)),
                  CALL(lcd_displayMessage(0, text, 1)), CALL(lcd_displayMessage(3, text, 1)),
                  CALL(lcd_displayMessage(1, text, -1)), CALL(lcd_displayMessage(1, nullptr, 1)),
                  CALL(lcd_setBacklight(2, 50)), CALL(lcd_setBacklight(1, 101))});
}

TEST_F(DisplayText, OnlyThePadsConsentCountsAsSuccess) {
  const struct {
    Replies reply;
    int cleared;
    int read;
    int status = -1;
  } cases[] = {{{ack("8A 01 04 01 01")}, 0, 0, 1}, {{ack("8A 01 04 01 00")}, 0, 0, 0},
               {{ack("8A 01 04 01")}, 0, 10},      {{nak(0x6A01)}, 10, 10},
               {{uxa("07 8A 01 04 01 01")}, 2, 2}, {{uxa("")}, 2, 2}};
  for (const int pad : {9, kPinPad}) {
    for (const auto& each : cases) {
      SCOPED_TRACE("pad " + std::to_string(pad) + ", case " + std::to_string(&each - cases));
      use(pad).on("", each.reply);
      int status = -1;
      EXPECT_EQ(lcd_clearDisplay(3), each.cleared);
      EXPECT_EQ(lcd_clearDisplay(LCD_ALL_LINES), each.cleared);
      EXPECT_EQ(lcd_getBacklightStatus(&status), each.read);
      EXPECT_EQ(status, each.status);
      EXPECT_EQ(sent(), (Texts{"8A460103", "8A4601FF", "8A520104"}));
    }
  }
}

TEST_F(DisplayText, ARejectedBacklightSettingIsTriedOnceMoreByItsLevel) {
  use(23).once("83-2F", {status(0x05)});
  EXPECT_EQ(lcd_setBacklight(0, 50), 0);
  EXPECT_EQ(sent(), (Texts{"83-2F 00320000", "83-2F 01320000"}));

  reader().on("83-2F", {status(0x05)});
  EXPECT_EQ(lcd_setBacklight(1, 0), 5);
  EXPECT_EQ(sent(), (Texts{"83-2F 01000000", "83-2F 00000000"}));
  expectIdle();
}

}  // namespace
}  // namespace nvk::test
