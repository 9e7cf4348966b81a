#include "tests/cardholder/display_fields.h"
#include "tests/harness/command_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using DisplayGraphics = CommandTest;

constexpr int kType = NVK_DEVICE_TZ9120;

const In kBytes{"A1 B2 00 D4 E5 F6"};
const uint8_t* const id = kBytes.data();

std::string letters(size_t count) { return std::string(count, 'x'); }

TEST_F(DisplayGraphics, CommandsCarryTheirFields) {
  const std::string list = letters(3999);
  expectCommands({
      {{kType}, CALL(lcd_resetInitialState()), "83-01"},
      {{kType}, CALL(lcd_customDisplayMode(1)), "83-08"},
      {{kType}, CALL(lcd_customDisplayMode(0)), "83-09"},
      {{kType}, CALL(lcd_clearEventQueue()), "83-0C"},
      {{kType}, CALL(lcd_captureSignature(30)), "83-02 1E02"},
      {{kType}, CALL(lcd_setBackgroundImage("a.png!", 5, 1)), "83-29" + fields({"1", "a.png"})},
      {{kType}, CALL(lcd_setBackgroundImage(nullptr, 0, 0)), "83-29" + fields({"0"})},
      {{kType},
       CALL(lcd_setDisplayImage("a", 2, 271, 479, 1, 1, 1)),
       "83-0E" + fields({"271", "479", "B", "a"})},
      {{kType},
       CALL(lcd_setDisplayImage("a", 1, 0, 0, 0, 0, 0)),
       "83-0E" + fields({"0", "0", "0", "a"})},
      {{kType},
       CALL(lcd_setDisplayImage("a", 1, 0, 0, 4, 1, 0)),
       "83-0E" + fields({"0", "0", "10", "a"})},
      {{kType},
       CALL(lcd_startSlideShow("a,b", 3, 1, 2, 1, 1, 0, 0, -5, 60, 0)),
       "83-20" + fields({"1", "2", "0A", "-5", "60", "a,b"})},
      {{kType},
       CALL(lcd_startSlideShow("a", 1, 0, 0, 0, 0, 1, 0, 0, 0, 1)),
       "83-20" + fields({"0", "0", "11", "0", "0", "a"})},
      {{kType},
       CALL(lcd_startSlideShow(list.c_str(), 3999, 0, 0, 0, 0, 0, 1, 0, 0, 0)),
       "83-20" + fields({"0", "0", "20", "0", "0", list})},
      {{kType},
       CALL(lcd_displayText(1, 2, -1, 4, 5, 18, 7, "", nullptr)),
       "83-03" + fields({"1", "2", "4294967295", "4", "5", "18", "7", ""})},
      {{kType},
       CALL(lcd_displayParagraph(1, 2, 40, 100, 3, 4, 5, list.c_str())),
       "83-28" + fields({"1", "2", "40", "100", "3", "4", "5", list})},
      {{kType},
       CALL(lcd_displayParagraph(0, 0, 0, 0, 0, 0, 0, "p")),
       "83-28" + fields({"0", "0", "0", "0", "0", "0", "0", "p"})},
      {{kType},
       CALL(lcd_addItemToList(id, "Tea", "7", 1)),
       "83-11 A1B200D4" + fields({"Tea", "7"}) + "00000001"},
  });
}

TEST_F(DisplayGraphics, OnlyATz9120IsServed) {
  int hasEvent = 0;
  expectServices({{CALL(lcd_resetInitialState()), 147, {kType}, 2},
                  {CALL(lcd_captureSignature(1)), 147, {kType}, 2},
                  {CALL(lcd_cancelSlideShow(BYTES)), 147, {kType}, 2},
                  {CALL(lcd_getInputFieldValue(id, BYTES)), 147, {kType}, 2},
                  {CALL(lcd_getInputEvent(0, &hasEvent, out.data(), out.data(), out.data())),
                   147,
                   {kType},
                   2}});
  expectRefusals(23, 2, {CALL(lcd_customDisplayMode(2))});
}

TEST_F(DisplayGraphics, BadArgumentsSendNothing) {
  int three = 3;
  int hasEvent = 0;
  expectRefusals(kType, 5,
                 {CALL(lcd_customDisplayMode(2)),
                  CALL(lcd_setForeBackColor(id, 3, id, 4)),
                  CALL(lcd_setForeBackColor(nullptr, 3, id, 3)),
                  CALL(lcd_setBackgroundImage(nullptr, 1, 1)),
                  CALL(lcd_setBackgroundImage("a", 1, 2)),
                  CALL(lcd_setDisplayImage(letters(128).c_str(), 128, 0, 0, 0, 0, 0)),
                  CALL(lcd_setDisplayImage("a", 1, 272, 0, 0, 0, 0)),
                  CALL(lcd_setDisplayImage("a", 1, 0, 0, 128, 0, 0)),
                  CALL(lcd_setDisplayImage("a", 1, 0, 0, INT32_MIN, 0, 0)),
                  CALL(lcd_startSlideShow(letters(4000).c_str(), 4000, 0, 0, 0, 0, 0, 0, 0, 0, 0)),
                  CALL(lcd_startSlideShow("a", 1, 0, 480, 0, 0, 0, 0, 0, 0, 0)),
                  CALL(lcd_startSlideShow("a", 1, 0, 0, 0, 0, 0, 2, 0, 0, 0)),
                  CALL(lcd_cancelSlideShow(out.data(), &three)),
                  CALL(lcd_cancelSlideShow(nullptr, &out.length)),
                  CALL(lcd_displayText(-1, 0, 0, 0, 0, 0, 0, "", nullptr)),
                  CALL(lcd_displayText(0, 0, 0, 0, 0, 19, 0, "", nullptr)),
                  CALL(lcd_displayText(0, 0, 0, 0, 0, 0, 8, "", nullptr)),
                  CALL(lcd_displayText(0, 0, 0, 0, 0, 0, 0, nullptr, nullptr)),
                  CALL(lcd_displayText(0, 0, 0, 0, 0, 0, 0, letters(1901).c_str(), nullptr)),
                  CALL(lcd_displayParagraph(0, 0, 39, 0, 0, 0, 0, "")),
                  CALL(lcd_displayParagraph(0, 0, 0, 99, 0, 0, 0, "")),
                  CALL(lcd_displayParagraph(0, 0, 0, 0, 0, 0, 6, "")),
                  CALL(lcd_displayParagraph(0, 0, 0, 0, 0, 0, 0, letters(4000).c_str())),
                  CALL(lcd_displayButton(0, 0, -1, 0, 0, 0, 0, "", 0, 0, 0, 0, 0, 0, out.data())),
                  CALL(lcd_displayButton(0, 0, 0, 0, 0, 0, 0, "", 0, 0, 0, 0, 0, 256, out.data())),
                  CALL(lcd_displayButton(0, 0, 0, 0, 0, 0, 0, "", 0, 0, 0, 0, 0, 0, nullptr)),
                  CALL(lcd_displayButton(0, 0, 0, 0, 0, 0, 0, letters(32).c_str(), 0, 0, 0, 0, 0, 0,
                                         out.data())),
                  CALL(lcd_createList(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, out.data())),
                  CALL(lcd_createList_Len(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, out.data(), &three)),
                  CALL(lcd_addItemToList(nullptr, "", "", 0)),
                  CALL(lcd_addItemToList(id, letters(128).c_str(), "", 0)),
                  CALL(lcd_addItemToList(id, "", letters(32).c_str(), 0)),
                  CALL(lcd_createInputField(nullptr, 1, out.data())),
                  CALL(lcd_getSelectedListItem(nullptr, out.chars())),
                  CALL(lcd_getInputFieldValue(id, out.data(), nullptr)),
                  CALL(lcd_getInputEvent(0, nullptr, out.data(), out.data(), out.data())),
                  CALL(lcd_getInputEvent_Len(0, &hasEvent, BYTES, out.data(), &three, BYTES))});
}

TEST_F(DisplayGraphics, ATextMustFitItsRequest) {
  const auto show = [](size_t length) {
    return lcd_displayText(0, 0, 0, 0, 0, 0, 0, letters(length).c_str(), nullptr);
  };
  expectRefusals(kType, 146, {CALL(show(1010)), CALL(show(1900))});
  EXPECT_EQ(show(1009), 0);
}

TEST_F(DisplayGraphics, NewObjectsGiveTheirIdentifierOrFail) {
  const std::pair<Call, std::string> creations[] = {
      {CALL(lcd_displayText_Len(1, 2, 3, 4, 5, 6, 7, "Hi", BYTES)),
       "83-03" + fields({"1", "2", "3", "4", "5", "6", "7", "Hi"})},
      {CALL(lcd_displayButton_Len(1, 2, 3, 4, 5, 6, 70, "OK", 1, 2, 3, 4, 5, 255, BYTES)),
       "83-05" + fields({"1", "2", "3", "4", "5", "6", "70", "OK"}) + "01020300 0405FF00"},
      {CALL(lcd_createList_Len(1, 2, 3, 4, 5, 6, 1, 0, 1, 0, 1, BYTES)),
       "83-10" + fields({"1", "2", "3", "4", "5", "6"}) + "00000015"},
      {CALL(lcd_createList_Len(1, 2, 3, 4, 5, 6, 1, 1, 0, 0, 0, BYTES)),
       "83-10" + fields({"1", "2", "3", "4", "5", "6"}) + "00000003"},
      {CALL(lcd_createInputField_Len(id, 6, BYTES)), "83-1C A1B200D4E5F6"}};
  for (const auto& [call, request] : creations) {
    expectQueries({{kType, call, request, {ok("01020300 99")}, 0, "01020300"},
                   {kType, call, request, {ok("010203")}, 10},
                   {kType, call, request, {status(0x0B)}, 0x0B}});
  }
}

TEST_F(DisplayGraphics, SomeRefusalsHandBackTheirReason) {
  const Call calls[] = {CALL(lcd_cancelSlideShow(BYTES)), CALL(lcd_getInputFieldValue(id, BYTES)),
                        CALL(lcd_createInputField_Len(id, 1, BYTES))};
  for (const Call& call : calls) {
    SCOPED_TRACE(call.name);
    Out out{8};
    use(kType).once("", {status(0x0A, "0007")});
    EXPECT_EQ(call.run(out), 0x0A);
    EXPECT_EQ(out.hex(), Out{8}.hex());

    reader().once("", {status(0x0A, "00000007")});
    EXPECT_EQ(call.run(out), 0x0A);
    EXPECT_EQ(out.hex(), "00000007");
  }
}

TEST_F(DisplayGraphics, SelectionsAndFieldValuesComeWholeOrNotAtAll) {
  const Call selection = CALL(lcd_getSelectedListItem_Len(id, TEXT));
  const Call value = CALL(lcd_getInputFieldValue(id, BYTES));
  expectQueries({
      {kType, selection, "83-15 A1B200D4", {ok("3132")}, 0, "3132", 3},
      {kType, selection, "83-15 A1B200D4", {ok("3132")}, 146, "", 2},
      {kType, selection, "83-15 A1B200D4", {ok(repeat("31", 257))}, 146, "", 33},
      {kType, value, "83-1D A1B200D4", {ok("3100")}, 0, "3100", 2},
      {kType, value, "83-1D A1B200D4", {ok("3100")}, 146, "", 1},
      {kType, value, "83-1D A1B200D4", {status(0x0A, "00000007")}, 146, "", 3},
      {kType, value, "83-1D A1B200D4", {ok(repeat("31", 1009))}, 13},
      {kType, CALL(lcd_cancelSlideShow(BYTES)), "83-21", {ok("00000007")}, 0, ""},
  });

  Out item{33};
  reader().once("", {ok(ascii(letters(32)))});
  EXPECT_EQ(lcd_getSelectedListItem(id, item.chars()), 0);
  EXPECT_EQ(item.chars(), letters(32));
  reader().once("", {ok(ascii(letters(33)))});
  EXPECT_EQ(lcd_getSelectedListItem(id, item.chars()), 146);
}

TEST_F(DisplayGraphics, InputEvents) {
  const std::string head = "01020304 05060708";
  const struct {
    Reply reply;
    int result;
    int hasEvent;
    std::string data = "EEEE";
  } cases[] = {{ok(head + "0A00"), 0, 1, "0A00"},   {ok(head), 0, 1, ""},
               {ok(head + "0A0B0C"), 146, 1},       {ok(head + repeat("0A", 256)), 146, 1},
               {ok("01020304 050607"), 10, 0},      {status(0x0A, "0000000E"), 0, 0},
               {status(0x0A, "0000000D"), 0x0A, 0}, {status(0x0B, "0000000E"), 0x0B, 0}};
  for (const auto& each : cases) {
    SCOPED_TRACE(&each - cases);
    use(kType).on("", {each.reply});
    int hasEvent = -1;
    Out source{4}, value{4}, data{2};
    EXPECT_EQ(lcd_getInputEvent_Len(0x105, &hasEvent, source.data(), &source.length, value.data(),
                                    &value.length, data.data(), &data.length),
              each.result);
    EXPECT_EQ(sent(), Texts{"83-06 05"});
    EXPECT_EQ(hasEvent, each.hasEvent);
    EXPECT_EQ(source.hex() + value.hex(), hasEvent == 1 ? plain(head) : repeat("EE", 8));
    EXPECT_EQ(data.hex(), each.data);
  }
}

TEST_F(DisplayGraphics, NewColoursAreFollowedByAClearWhoseResultDoesNotCount) {
  use(kType).on("83-0D", {status(0x0B)});
  EXPECT_EQ(lcd_setForeBackColor(id, 3, id + 3, 3), 0);
  EXPECT_EQ(sent(), (Texts{"83-0A 00A1B20000D4E5F6", "83-0D"}));

  reader().on("83-0A", {status(0x0C)});
  EXPECT_EQ(lcd_setForeBackColor(id, 3, id + 3, 3), 0x0C);
  EXPECT_EQ(sent().size(), 1);
}

TEST_F(DisplayGraphics, ASignatureIsLargeAndTakesItsTime) {
  use(kType).once("83-02", {ok(repeat("5A", 3000)).after(32'500ms)});
  EXPECT_EQ(lcd_captureSignature(30), 0);
  reader().once("83-02", {ok().after(33'500ms)});
  EXPECT_EQ(lcd_captureSignature(30), 10);
  expectIdle();
}

}  // namespace
}  // namespace nvk::test
