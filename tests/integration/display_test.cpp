/*
 * Scripts a reader that confirms a screen and a button, then sends a press of that button ahead of
 * its reply to the show command. The show call must still succeed, and the press must reach the
 * display callback.
 */
#include "tests/harness/sdk_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using Display = SdkTest;

TEST_F(Display, BuildsAScreenAndHearsOfItsButton) {
  connect(NVK_DEVICE_VAQ2).on("61-0A", {ok("0007")});
  // The press below carries the same ids, 0007 and 0001, so the last checks can match it to this
  // button.
  reader().on("61-07", {ok("0007 0001 0A00 1400 6E00 3C00")});
  // The press has the same command byte as the reply that it overtakes.
  const Reply press = zrg(0x61, 0xFF, "0007 0001" + ascii("tip") + "00" + ascii("yes") + "00 01");
  reader().on("61-05", {press, ok()});
  lcd_registerCallBk(record<LCDEventData>);

  int screenId = 0;
  LCDEventData button{};
  ASSERT_EQ(lcd_createScreen("tip", 3, &screenId), 0);
  ASSERT_EQ(
      lcd_addButton("tip", 3, "yes", 3, LCD_OBJECT_PLAIN_BUTTON, 0, 10, 20, nullptr, 0, &button),
      0);
  ASSERT_EQ(lcd_showScreen("tip", 3), 0);

  const auto heard = deliveries<LCDEventData>().poll();
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->event, LCD_EVENT_OBJECT);
  EXPECT_EQ(heard->record->screenId, screenId);
  EXPECT_EQ(heard->record->objectId, button.objectId);
  EXPECT_STREQ(heard->record->objectName, "yes");
}

}  // namespace
}  // namespace nvk::test
