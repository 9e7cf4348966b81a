#include "tests/cardholder/display_fields.h"
#include "tests/harness/command_test.h"

/// The object "ok" on the screen "pay", as the arguments of a call.
#define OBJECT "pay", 3, "ok", 2

namespace nvk::test {
namespace {

using namespace sim;

constexpr int kType = NVK_DEVICE_VAQ2;

const In kBytes{"A1 B2 00 D4 E5"};
const uint8_t* const four = kBytes.data();

const std::string kPath = fields({"pay", "ok"});
const std::string kAdded = "0102 0304 0506 0708 090A 0B0C";

class DisplayScreens : public CommandTest {
 protected:
  /// The first `count` entries as "id name;".
  std::string listed() const {
    std::string text;
    for (const LCDObjectInfo& entry : std::span{list}.first(count)) {
      EXPECT_EQ(entry.nameLen, strnlen(entry.name, sizeof entry.name));
      text += std::to_string(entry.id) + " " + entry.name + ";";
    }
    return text;
  }

  LCDEventData info{};
  int number = -1;
  int count = 2;
  LCDObjectInfo list[2] = {};
};

TEST_F(DisplayScreens, CommandsCarryTheirNamesUpToAFirstNulAndTheirTextsAsGiven) {
  expectCommands({
      {{kType}, CALL(lcd_showScreen("payment", 3)), "61-05 70617900"},
      {{kType}, CALL(lcd_destroyScreen("p\0y", 3)), "61-0B 7000"},
      {{kType}, CALL(lcd_storeScreenInfo()), "61-0E"},
      {{kType}, CALL(lcd_loadScreenInfo()), "61-0F"},
      {{kType}, CALL(lcd_clearScreenInfo()), "61-10"},
      {{kType}, CALL(lcd_linkUIWithTransactionMessageId(0x83, "pay", 3)), "61-1B 83 70617900"},
      {{kType}, CALL(lcd_updateLabel(OBJECT, "Yes!", 3)), "61-08" + kPath + "00 59657300"},
      {{kType}, CALL(lcd_updateColor(OBJECT, four, 4)), "61-08" + kPath + "01 A1B200D4"},
      {{kType}, CALL(lcd_updatePosition(OBJECT, 4, 260, 10)), "61-08" + kPath + "02 04 0401 0A00"},
      {{kType}, CALL(lcd_removeItem(OBJECT)), "61-09" + kPath},
  });
}

TEST_F(DisplayScreens, OnlyAVaq2ReaderOutsidePassThroughIsServed) {
  const std::vector<Call> calls{CALL(lcd_showScreen("pay", 3)), CALL(lcd_storeScreenInfo()),
                                CALL(lcd_addEthernet(OBJECT, 0, 0, 0, &info)),
                                CALL(lcd_updateColor(OBJECT, four, 4)),
                                CALL(lcd_removeItem(OBJECT))};
  std::vector<Service> services;
  for (const Call& call : calls) services.push_back({call, 147, {kType}, 2});
  expectServices(services);
  expectRefusals(kPinPad, 2, calls);
  expectRefusals(20, 2, {CALL(lcd_showScreen(nullptr, 0))});
}

TEST_F(DisplayScreens, BadArgumentsSendNothing) {
  const std::string name(64, 'n');
  int negative = -1;
  expectRefusals(
      kType, 5,
      {CALL(lcd_createScreen("pay", 0, &number)),
       CALL(lcd_createScreen("pay", -1, &number)),
       CALL(lcd_createScreen("pay", 3, nullptr)),
       CALL(lcd_cloneScreen("pay", 3, nullptr, 3, &number)),
       CALL(lcd_getActiveScreen(nullptr, &out.length)),
       CALL(lcd_linkUIWithTransactionMessageId(1, nullptr, 3)),
       CALL(lcd_addButton(OBJECT, 0, 0, 0, 0, four, 4, &info)),
       CALL(lcd_addButton(OBJECT, 4, 0, 0, 0, four, 4, &info)),
       CALL(lcd_addButton(OBJECT, 2, 0, 0, 0, nullptr, 4, &info)),
       CALL(lcd_addEthernet("pay", 3, "ok", 0, 0, 0, 0, &info)),
       CALL(lcd_addEthernet(OBJECT, 5, 0, 0, &info)),
       CALL(lcd_addEthernet(OBJECT, 0, 0, 480, &info)),
       CALL(lcd_addEthernet(OBJECT, 0, 0, 0, nullptr)),
       CALL(lcd_addLED(OBJECT, 0, 0, 0, &info, four, 3)),
       CALL(lcd_addText(OBJECT, 0, 0, 0, 273, 1, 0, four, 4, "t", 1, &info)),
       CALL(lcd_addText(OBJECT, 0, 0, 0, 1, 0, 0, four, 4, "t", 1, &info)),
       CALL(lcd_addText(OBJECT, 0, 0, 0, 1, 1, 42, four, 4, "t", 1, &info)),
       CALL(lcd_addText(OBJECT, 0, 0, 0, 1, 1, 0, four, 5, "t", 1, &info)),
       CALL(lcd_addText(OBJECT, 0, 0, 0, 1, 1, 0, four, 4, "t", 0, &info)),
       CALL(lcd_addImage(OBJECT, 0, 0, 0, name.c_str(), 32, &info)),
       CALL(lcd_addExtVideo(OBJECT, 0, 0, 0, 2, 0, "s", 1, &info)),
       CALL(lcd_addExtVideo(OBJECT, 0, 0, 0, 0, 5, "s", 1, &info)),
       CALL(lcd_addExtVideo(OBJECT, 0, 0, 0, 0, 0, name.c_str(), 64, &info)),
       CALL(lcd_addItem(OBJECT, 0, 0, 0, 0, 0, 0, 0, four, 3, four, 1, &info, nullptr, 0)),
       CALL(lcd_addItem(OBJECT, 6, 0, 0, 0, 0, 0, 0, four, 4, four, 1, &info, nullptr, 4)),
       CALL(lcd_addItem(OBJECT, 8, 0, 0, 0, 0, 0, 0, four, 4, four, -1, &info, four, 4)),
       CALL(lcd_addItem(OBJECT, 5, 0, 0, 0, 0, 0, 0, four, 4, four, 1, nullptr, four, 4)),
       CALL(lcd_updateLabel(OBJECT, nullptr, 1)),
       CALL(lcd_updateColor(OBJECT, four, 3)),
       CALL(lcd_updatePosition(OBJECT, 0, 272, 0)),
       CALL(lcd_removeItem(nullptr, 3, "ok", 2)),
       CALL(lcd_getButtonEvent(&number, &number, TEXT, TEXT, nullptr)),
       CALL(lcd_getAllScreens(&count, nullptr)),
       CALL(lcd_getAllScreens(&negative, list)),
       CALL(lcd_queryObjectbyID(0x10001, &count, list)),
       CALL(lcd_queryScreenbyName("pay", 3, nullptr)),
       CALL(lcd_queryScreenbyID(1, nullptr, TEXT))});
}

TEST_F(DisplayScreens, EachTypeOfObjectHasItsOwnTail) {
  const std::pair<Call, std::string> cases[] = {
      {CALL(lcd_addText(OBJECT, 4, 271, 479, 272, 480, 41, four, 4, "Hi!", 2, &info)),
       "00 04 0F01 DF01 00000000 29 A1B200D4 486900"},
      {CALL(lcd_addButton(OBJECT, 1, 0, 1, 2, four, 5, &info)), "01 00 0100 0200 A1B200D4E5 00"},
      {CALL(lcd_addButton(OBJECT, 2, 0, 1, 2, four, 1, &info)), "02 00 0100 0200 A1 00"},
      {CALL(lcd_addButton(OBJECT, 3, 0, 1, 2, nullptr, 0, &info)), "03 00 0100 0200"},
      {CALL(lcd_addButton(OBJECT, 3, 0, 1, 2, four, 4, &info)), "03 00 0100 0200"},
      {CALL(lcd_addEthernet(OBJECT, 0, 1, 2, &info)), "05 00 0100 0200"},
      {CALL(lcd_addLED(OBJECT, 0, 1, 2, &info, four, 4)), "06 00 0100 0200 A1B200D4"},
      {CALL(lcd_addImage(OBJECT, 0, 1, 2, "f", 1, &info)), "08 00 0100 0200 6600"},
      {CALL(lcd_addVideo(OBJECT, 0, 1, 2, "f", 1, &info)), "09 00 0100 0200 6600"},
      {CALL(lcd_addExtVideo(OBJECT, 0, 1, 2, 1, 4, "s", 1, &info)), "0D 00 0100 0200 0104 7300"},
      // The common form knows no limits, and takes from its arguments what the type needs.
      {CALL(lcd_addItem(OBJECT, 0, 9, 300, 2, 7, 7, 99, four, 5, four, 1, &info, nullptr, 0)),
       "00 09 2C01 0200 00000000 63 A1B200D4 A100"},
      {CALL(lcd_addItem(OBJECT, 6, 0, 1, 2, 7, 7, 7, four, 4, four, 1, &info, four + 1, 4)),
       "06 00 0100 0200 B200D4E5"},
      {CALL(lcd_addItem(OBJECT, 7, 0, 1, 2, 7, 7, 7, four, 4, four, 1, &info, four, 4)),
       "07 00 0100 0200"}};
  use(kType).on("61-07", {ok(kAdded)});
  for (const auto& [call, tail] : cases) {
    Out unused;
    EXPECT_EQ(call.run(unused), 0) << call.name;
    EXPECT_EQ(sent(), Texts{"61-07 " + plain(kPath + tail)}) << call.name;
  }
}

TEST_F(DisplayScreens, AnAddFillsInOnlyWhatTheReaderAnswered) {
  const std::vector<int> untouched(6, -1);
  const struct {
    Reply reply;
    int result;
    std::vector<int> numbers;
  } cases[] = {{ok(kAdded).after(5900ms), 0, {0x0102, 0x0304, 0x0605, 0x0807, 0x0A09, 0x0C0B}},
               {ok("0102 0304 0506 0708 090A"), 0, {0x0102, 0x0304, 0x0605, 0x0807, 0x0A09, 0}},
               {ok("0102 0304 0506 0708 09"), 10, untouched},
               {status(160, kAdded), 160, untouched},
               {ok(kAdded).after(6100ms), 10, untouched}};
  for (const auto& each : cases) {
    SCOPED_TRACE(&each - cases);
    use(kType).on("61-07", {each.reply});
    memset(&info, 0xFF, sizeof info);
    EXPECT_EQ(lcd_addEthernet(OBJECT, 0, 0, 0, &info), each.result);

    std::vector<int> numbers{info.screenId, info.objectId};
    numbers.insert(numbers.end(), info.objectValues, std::end(info.objectValues));
    EXPECT_EQ(numbers, each.numbers);
    EXPECT_EQ(info.screenNameLen & info.objectNameLen & info.eventValue, -1);
  }
  expectIdle();
}

TEST_F(DisplayScreens, NumbersComeFromTheDataAndNeverFromTheCheckValue) {
  const struct {
    Call call;
    std::string request;
    std::string data;
    int number;
  } cases[] = {{CALL(lcd_createScreen("pay", 3, &number)), "61-0A 70617900", "8001", 0x8001},
               {CALL(lcd_cloneScreen(OBJECT, &number)), "61-0D " + kPath, "0102", 0x0102},
               {CALL(lcd_queryScreenbyName("pay", 3, &number)), "61-13 70617900", "81", 0x81},
               {CALL(lcd_queryScreenbyID(0x0102, &number, TEXT)), "61-15 0102", "02", 2}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.call.name);
    Out out;
    number = -1;
    use(kType).once("", {ok(each.data.substr(2))});
    EXPECT_EQ(each.call.run(out), 10);
    EXPECT_EQ(number, -1);

    reader().once("", {ok(each.data)});
    EXPECT_EQ(each.call.run(out), 0);
    EXPECT_EQ(number, each.number);
    EXPECT_EQ(out.hex(), Out{}.hex());
    EXPECT_EQ(sent(), Texts(2, each.request));
  }
}

TEST_F(DisplayScreens, AScreensNameNeedsRoomForItsNul) {
  const Call active = CALL(lcd_getActiveScreen(TEXT));
  const Call byId = CALL(lcd_queryScreenbyID(7, &number, TEXT));
  expectQueries({
      {kType, active, "61-0C", {ok("0007 70617900")}, 0, "706179", 4},
      {kType, active, "61-0C", {ok("0007 70617900")}, 146, "", 3},
      {kType, active, "61-0C", {ok("0007 706179")}, 146, "", 3},
      {kType, active, "61-0C", {ok()}, 0, "", 1},
      {kType, active, "61-0C", {ok("0007")}, 146, "", 0},
      {kType, byId, "61-15 0007", {ok("01 70617900")}, 0, "706179", 4},
      {kType, byId, "61-15 0007", {ok("01 70617900")}, 146, "", 3},
  });
}

TEST_F(DisplayScreens, ListsAreReadWithinTheReplyAndTheCallersRoom) {
  const Call screens = CALL(lcd_getAllScreens(&count, list));
  const Call byName = CALL(lcd_queryObjectbyName("ok", 2, &count, list));
  const std::string two = "02 0100" + fields({"a"}) + "0002" + fields({""});
  const struct {
    Call call;
    std::string request;
    std::string data;
    int result;
    std::string entries = {};
  } cases[] = {
      {screens, "61-11", two, 0, "256 a;2 ;"},
      {screens, "61-11", "00", 0, ""},
      {screens, "61-11", "02 0001" + fields({std::string(150, 'n')}) + "0002" + fields({"b"}), 0,
       "1 " + std::string(99, 'n') + ";2 b;"},
      {screens, "61-11", "03", 146},
      {screens, "61-11", "01 0001", 10},
      {screens, "61-11", "", 10},
      {CALL(lcd_getAllObjects("pay", 3, &count, list)), "61-12 70617900", two, 0, "256 a;2 ;"},
      {byName, "61-14 6F6B00", "02" + fields({"a", "bc"}), 0, "-1 a;-1 bc;"},
      {byName, "61-14 6F6B00", "02" + fields({"a"}), 10},
      {CALL(lcd_queryObjectbyID(0x0102, &count, list)), "61-16 0102", "01 6100", 0, "-1 a;"}};
  for (const auto& each : cases) {
    SCOPED_TRACE(&each - cases);
    Out unused;
    count = 2;
    memset(list, 0xFF, sizeof list);
    use(kType).on("", {ok(each.data)});
    EXPECT_EQ(each.call.run(unused), each.result);
    EXPECT_EQ(sent(), Texts{each.request});
    if (each.result == 0) {
      EXPECT_EQ(listed(), each.entries);
    } else {
      EXPECT_EQ(count, 2);
    }
  }
}

TEST_F(DisplayScreens, ButtonEvents) {
  const struct {
    std::string data;
    int result;
    std::string event = {};
  } cases[] = {{"0100 0002" + kPath + "01", 0, "256 2 pay ok 1"},
               {"0100 0002" + kPath + "02", 0, "256 2 pay ok 0"},
               {"0100 0002" + kPath, 0, "256 2 pay ok 0"},
               {"0100 FFFF" + kPath, 0, "256 65535   0"},
               {"0100 0002" + fields({"pays", "ok"}), 146},
               {"0100 0002" + fields({"pay", "oks"}), 146},
               {"0100 00", 10}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.data);
    use(kType).on("", {ok(each.data)});
    Out screen{4}, object{3};
    int screenId = -1, objectId = -1, flag = -1;
    EXPECT_EQ(lcd_getButtonEvent(&screenId, &objectId, screen.chars(), &screen.length,
                                 object.chars(), &object.length, &flag),
              each.result);
    EXPECT_EQ(sent(), Texts{"61-06"});
    if (each.result != 0) continue;

    EXPECT_EQ(std::to_string(screenId) + " " + std::to_string(objectId) + " " + screen.text() +
                  " " + object.text() + " " + std::to_string(flag),
              each.event);
    EXPECT_EQ(screen.chars() + std::string{object.chars()}, screen.text() + object.text());
  }
}

}  // namespace
}  // namespace nvk::test
