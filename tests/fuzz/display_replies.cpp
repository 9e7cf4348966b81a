// Plays a reader that answers a display query with the input. The first byte picks the query, the
// second the room for its results, and the third is the reply's status, or a pad's first byte.

#include "NorvikSDK.h"
#include "simulator/bus.h"
#include "support/cursor.h"
#include "tests/harness/fuzz/target.h"

using namespace nvk;
using namespace nvk::sim::product;

namespace {

constexpr std::array<uint8_t, LCD_ID_SIZE> kId{};

/// A result buffer with no byte to spare, so that the sanitizer sees any overrun.
struct Room {
  // The length goes into a query as the capacity and comes back as the size of the result.
  explicit Room(int capacity) : bytes(capacity), length(capacity) {}
  // Checked on destruction, so the length must be in range even after a query that failed or
  // returned early.
  ~Room() { FUZZ_CHECK(inRange(length, 0, lengthOf(bytes))); }

  uint8_t* data() { return bytes.data(); }
  char* chars() { return reinterpret_cast<char*>(bytes.data()); }

  // The terminator needs a byte of its own: with a capacity of 1 only the empty text, of length 0,
  // passes.
  void checkText() { FUZZ_CHECK(length < lengthOf(bytes) && bytes[length] == 0); }

  std::vector<uint8_t> bytes;
  int length;
};

template <auto query>
void readList(int capacity) {
  std::vector<LCDObjectInfo> list(capacity);
  int count = capacity;
  if (query(&count, list.data()) != 0) return;
  // This must hold before first(count) below, which is undefined for a count beyond the list.
  FUZZ_CHECK(inRange(count, 0, capacity));
  for (const LCDObjectInfo& entry : std::span{list}.first(count)) {
    // The name must be terminated within its array, and its stated length must match the text up
    // to there.
    FUZZ_CHECK(entry.nameLen == lengthOf(fieldText(entry.name)) &&
               entry.nameLen < lengthOf(entry.name));
  }
}

int objectsById(int* count, LCDObjectInfo* list) { return lcd_queryObjectbyID(1, count, list); }

void readButtonEvent(int capacity) {
  Room screen{capacity};
  Room object{capacity};
  int number = 0;
  // The three numbers share one variable because their values are not looked at; only the two
  // texts are checked, and only on success.
  if (lcd_getButtonEvent(&number, &number, screen.chars(), &screen.length, object.chars(),
                         &object.length, &number) != 0) {
    return;
  }
  screen.checkText();
  object.checkText();
}

void readScreenNames(int capacity) {
  Room active{capacity};
  if (lcd_getActiveScreen(active.chars(), &active.length) == 0) active.checkText();

  Room name{capacity};
  int found = 0;
  // Success alone does not promise a name, so the text is checked only when a screen was found.
  if (lcd_queryScreenbyID(1, &found, name.chars(), &name.length) == 0 && found == 1)
    name.checkText();
}

void readScreenNumbers(int /*capacity*/) {
  LCDEventData info{};
  lcd_addEthernet("s", 1, "o", 1, 0, 0, 0, &info);
  lcd_createScreen("s", 1, &info.screenId);
  lcd_queryScreenbyName("s", 1, &info.eventValue);
}

void readInputEvent(int capacity) {
  // Only the data buffer varies with the input; the id and value rooms keep fixed sizes.
  Room id{LCD_ID_SIZE};
  Room value{4};
  Room data{capacity};
  int hasEvent = 0;
  lcd_getInputEvent_Len(0, &hasEvent, id.data(), &id.length, value.data(), &value.length,
                        data.data(), &data.length);
}

void readWidgets(int capacity) {
  // Each query gets a Room of its own, since the call before may have changed the length that
  // would serve as the next capacity.
  Room item{capacity};
  if (lcd_getSelectedListItem_Len(kId.data(), item.chars(), &item.length) == 0) item.checkText();

  Room value{capacity};
  lcd_getInputFieldValue(kId.data(), value.data(), &value.length);
  Room id{capacity};
  lcd_createInputField_Len(nullptr, 0, id.data(), &id.length);
  Room reason{capacity};
  lcd_cancelSlideShow(reason.data(), &reason.length);
}

void readBacklight(int /*capacity*/) {
  int status = -1;
  const int result = lcd_getBacklightStatus(&status);
  // Holds both ways: success must have replaced the -1, and a failure must have left it alone.
  FUZZ_CHECK((result == 0) == (status != -1));
}

// Pairs a query with the product to plug in for it, which also decides how the reply is built.
struct Query {
  uint16_t product;
  void (*run)(int capacity);
};

constexpr Query kQueries[] = {
    {kVaq2, readList<lcd_getAllScreens>},
    {kVaq2, readList<objectsById>},
    {kVaq2, readButtonEvent},
    {kVaq2, readScreenNames},
    {kVaq2, readScreenNumbers},
    {kTz9120, readInputEvent},
    {kTz9120, readWidgets},
    {kRk9, readBacklight},
};

}  // namespace

FUZZ_TARGET(input) {
  Cursor cursor{input};
  // The remainder keeps the index inside the table: with its eight entries, a byte of 10 picks
  // index 2, readButtonEvent.
  const Query& query = kQueries[cursor.u8() % std::size(kQueries)];
  // Gives 1 to 256, so no buffer is empty.
  const int capacity = cursor.u8() + 1;
  // peek() does not consume the status byte, so rest() still begins with it and slice() drops it
  // from the body. For kRk9 that byte is part of the reply.
  const sim::Reply reply = query.product == kRk9
                               ? sim::uxa(sim::hex(cursor.rest()))
                               : sim::status(cursor.peek(), sim::hex(slice(cursor.rest(), 1)));

  // The reply has to be in place before device_init() opens the device and the query runs.
  sim::plug(query.product).on("", {reply});
  device_setVAQ2DevicesConfigs(sim::kDeviceList.data(), lengthOf(sim::kDeviceList));
  FUZZ_CHECK(device_init() == 0);
  query.run(capacity);
  device_close();
  // The bus outlives this call, so it is cleared before the next input.
  sim::clearBus();
}
