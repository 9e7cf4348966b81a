// Texts, buttons, lists and input fields on the colour display of a TZ9120, and their input.

#include "cardholder/display/colour_display.h"
#include "norvik/lcd_graphics.h"

using namespace nvk;

namespace {

constexpr ZrgCommand kShowText{0x83, 0x03};
constexpr ZrgCommand kShowButton{0x83, 0x05};
constexpr ZrgCommand kTakeEvent{0x83, 0x06};
constexpr ZrgCommand kClearEvents{0x83, 0x0C};
constexpr ZrgCommand kCreateList{0x83, 0x10};
constexpr ZrgCommand kAddListItem{0x83, 0x11};
constexpr ZrgCommand kReadSelection{0x83, 0x15};
constexpr ZrgCommand kCreateField{0x83, 0x1C};
constexpr ZrgCommand kReadField{0x83, 0x1D};
constexpr ZrgCommand kShowParagraph{0x83, 0x28};

constexpr size_t kLongestText = 1900;
constexpr size_t kLongestTextRequest = 1024;
constexpr size_t kLongestParagraph = 3999;
constexpr size_t kLongestLabel = 31;
constexpr size_t kLongestItemText1 = 127;
constexpr size_t kLongestItemText2 = 31;

constexpr int kMostNum6 = 18;
constexpr int kMostTextNum7 = 7;
constexpr int kMostParagraphNum7 = 5;
constexpr int kLeastParagraphWidth = 40;
constexpr int kLeastParagraphHeight = 100;

constexpr size_t kEventValueSize = 4;
constexpr uint8_t kQueueIsEmpty = 0x0E;  ///< In the last byte of a refusal's reason.

// The room that the forms without a length assume.
constexpr int kPlainSelectionRoom = 33;
constexpr int kPlainEventDataRoom = 73;

/// The six numbers with which the description of every drawn object begins.
struct Layout {
  int x;
  int y;
  int width;
  int height;
  int num5;
  int num6;

  bool validButForSize() const {
    return x >= 0 && y >= 0 && num5 >= 0 && inRange(num6, 0, kMostNum6);
  }
  bool valid() const { return validButForSize() && width >= 0 && height >= 0; }

  /// The reader takes no sign, and a text's size may come with one.
  Payload fields() const {
    return numberFields(
        {x, y, static_cast<uint32_t>(width), static_cast<uint32_t>(height), num5, num6});
  }

  Payload fieldsWith(int num7, const char* text) const {
    return fields().bytes(numberFields({num7})).cString(text);
  }
};

bool isText(const char* text, size_t longest) {
  return text != nullptr && strnlen(text, longest + 1) <= longest;
}

bool isZeroOrAtLeast(int value, int least) { return value == 0 || value >= least; }

bool hasRoomForId(OutBuffer id) { return id.capacity() >= LCD_ID_SIZE; }

Bytes idAt(const uint8_t* id) { return bytes(id, LCD_ID_SIZE); }

/// Whether the reply begins with an identifier, which then goes to the caller.
bool storeId(const ZrgReply& reply, OutBuffer id) {
  Cursor cursor{reply.data()};
  const Bytes received = cursor.take(LCD_ID_SIZE);
  return cursor.ok() && id.store(received);
}

/// The result of a command that creates an object.
int takeId(const ZrgReply& reply, OutBuffer id) {
  if (!reply.ok()) return reply.code;
  return storeId(reply, id) ? kOk : kFailed;
}

bool saysQueueIsEmpty(const ZrgReply& reply) {
  return reply.status() == ZRG_STATUS_FAILED &&
         byteAt(reply.data(), kReasonSize - 1) == kQueueIsEmpty;
}

}  // namespace

int lcd_displayText_Len(int x, int y, int width, int height, int num5, int num6, int num7,
                        const char* text, uint8_t* id, int* idLen) {
  const Layout layout{x, y, width, height, num5, num6};
  const Gate gate = colourDisplayGate(layout.validButForSize() && inRange(num7, 0, kMostTextNum7) &&
                                      isText(text, kLongestText));
  if (gate.refused()) return gate.code();

  const Payload request = layout.fieldsWith(num7, text);
  if (request.size() > kLongestTextRequest) return kBufferTooSmall.zrg;

  const OutBuffer result{id, idLen};
  const ZrgReply reply = askColourDisplay(gate, kShowText, request);
  return hasRoomForId(result) ? takeId(reply, result) : reply.codeRequiring(kZrgHeaderSize + 1);
}

int lcd_displayText(int x, int y, int width, int height, int num5, int num6, int num7,
                    const char* text, uint8_t* id) {
  int idLen = LCD_ID_SIZE;
  return lcd_displayText_Len(x, y, width, height, num5, num6, num7, text, id, &idLen);
}

int lcd_displayParagraph(int x, int y, int width, int height, int num5, int num6, int num7,
                         const char* text) {
  const Layout layout{x, y, width, height, num5, num6};
  const Gate gate =
      colourDisplayGate(layout.valid() && isZeroOrAtLeast(width, kLeastParagraphWidth) &&
                        isZeroOrAtLeast(height, kLeastParagraphHeight) &&
                        inRange(num7, 0, kMostParagraphNum7) && isText(text, kLongestParagraph));
  if (gate.refused()) return gate.code();

  return askColourDisplay(gate, kShowParagraph, layout.fieldsWith(num7, text)).code;
}

int lcd_displayButton_Len(int x, int y, int width, int height, int num5, int num6, int num7,
                          const char* label, int c0, int c1, int c2, int c3, int c4, int c5,
                          uint8_t* id, int* idLen) {
  const Layout layout{x, y, width, height, num5, num6};
  const std::array colours{c0, c1, c2, 0, c3, c4, c5, 0};
  const OutBuffer result{id, idLen};
  const Gate gate = colourDisplayGate(layout.valid() && num7 >= 0 && isText(label, kLongestLabel) &&
                                      std::ranges::all_of(colours, isByte) && hasRoomForId(result));
  if (gate.refused()) return gate.code();

  Payload request = layout.fieldsWith(num7, label);
  for (const int part : colours) request.u8(part);
  return takeId(askColourDisplay(gate, kShowButton, request), result);
}

int lcd_displayButton(int x, int y, int width, int height, int num5, int num6, int num7,
                      const char* label, int c0, int c1, int c2, int c3, int c4, int c5,
                      uint8_t* id) {
  int idLen = LCD_ID_SIZE;
  return lcd_displayButton_Len(x, y, width, height, num5, num6, num7, label, c0, c1, c2, c3, c4, c5,
                               id, &idLen);
}

int lcd_createList_Len(int x, int y, int width, int height, int num5, int num6, int f0, int f1,
                       int f2, int f3, int f4, uint8_t* id, int* idLen) {
  const Layout layout{x, y, width, height, num5, num6};
  const OutBuffer result{id, idLen};
  const Gate gate = colourDisplayGate(layout.valid() && areSwitches({f0, f1, f2, f3, f4}) &&
                                      hasRoomForId(result));
  if (gate.refused()) return gate.code();

  const int flags = f0 | f1 << 1 | f2 << 2 | f3 << 3 | f4 << 4;
  return takeId(askColourDisplay(gate, kCreateList, layout.fields().be32(flags)), result);
}

int lcd_createList(int x, int y, int width, int height, int num5, int num6, int f0, int f1, int f2,
                   int f3, int f4, uint8_t* id) {
  int idLen = LCD_ID_SIZE;
  return lcd_createList_Len(x, y, width, height, num5, num6, f0, f1, f2, f3, f4, id, &idLen);
}

int lcd_addItemToList(const uint8_t* listId, const char* text1, const char* text2, int flag) {
  const Gate gate = colourDisplayGate(listId != nullptr && isText(text1, kLongestItemText1) &&
                                      isText(text2, kLongestItemText2) && isSwitch(flag));
  if (gate.refused()) return gate.code();

  Payload request{idAt(listId)};
  request.cString(text1).cString(text2).be32(flag);
  return askColourDisplay(gate, kAddListItem, request).code;
}

int lcd_createInputField_Len(const uint8_t* spec, int specLen, uint8_t* id, int* idLen) {
  const OutBuffer result{id, idLen};
  const Gate gate = colourDisplayGate(isRange(spec, specLen) && hasRoomForId(result));
  const ZrgReply reply = askColourDisplay(gate, kCreateField, bytes(spec, specLen));
  // A refusal has its reason in the identifier's place.
  if (!reply.ok()) storeId(reply, result);
  return takeId(reply, result);
}

int lcd_createInputField(const uint8_t* spec, int specLen, uint8_t* id) {
  int idLen = LCD_ID_SIZE;
  return lcd_createInputField_Len(spec, specLen, id, &idLen);
}

int lcd_getSelectedListItem_Len(const uint8_t* listId, char* out, int* outLen) {
  const OutBuffer result{out, outLen};
  const Gate gate = colourDisplayGate(listId != nullptr && result.valid());
  return askColourDisplay(gate, kReadSelection, idAt(listId)).copyTextTo(result);
}

int lcd_getSelectedListItem(const uint8_t* listId, char* out) {
  int outLen = kPlainSelectionRoom;
  return lcd_getSelectedListItem_Len(listId, out, &outLen);
}

int lcd_getInputFieldValue(const uint8_t* id, uint8_t* out, int* outLen) {
  const OutBuffer result{out, outLen};
  const Gate gate = colourDisplayGate(id != nullptr && result.valid());
  const ZrgReply reply = askColourDisplay(gate, kReadField, idAt(id));
  return reply.ok() ? reply.copyDataTo(result, kZrgHeaderSize + 1) : passOnReason(reply, result);
}

int lcd_clearEventQueue(void) { return askColourDisplay(colourDisplayGate(), kClearEvents).code; }

int lcd_getInputEvent_Len(int eventParam, int* hasEvent, uint8_t* id, int* idLen, uint8_t* value,
                          int* valueLen, uint8_t* data, int* dataLen) {
  const OutBuffer idOut{id, idLen};
  const OutBuffer valueOut{value, valueLen};
  const OutBuffer dataOut{data, dataLen};
  const Gate gate = colourDisplayGate(hasEvent != nullptr && hasRoomForId(idOut) &&
                                      valueOut.capacity() >= kEventValueSize && dataOut.valid());
  if (gate.refused()) return gate.code();

  *hasEvent = 0;
  const ZrgReply reply = askColourDisplay(gate, kTakeEvent, Payload{}.u8(eventParam));
  if (!reply.ok()) return saysQueueIsEmpty(reply) ? kOk : reply.code;

  Cursor cursor{reply.data()};
  const Bytes eventId = cursor.take(LCD_ID_SIZE);
  const Bytes eventValue = cursor.take(kEventValueSize);
  if (!cursor.ok()) return kFailed;

  *hasEvent = 1;
  const bool fits =
      idOut.store(eventId) && valueOut.store(eventValue) && dataOut.store(cursor.rest());
  return fits ? kOk : kBufferTooSmall.zrg;
}

int lcd_getInputEvent(int eventParam, int* hasEvent, uint8_t* id, uint8_t* value, uint8_t* data) {
  int idLen = LCD_ID_SIZE;
  int valueLen = kEventValueSize;
  int dataLen = kPlainEventDataRoom;
  return lcd_getInputEvent_Len(eventParam, hasEvent, id, &idLen, value, &valueLen, data, &dataLen);
}
