// Adding, changing and removing the objects on the screens of a VAQ2 reader.

#include "cardholder/display/geometry.h"
#include "cardholder/display/screen_model.h"
#include "norvik/lcd_screens.h"

using namespace nvk;

namespace {

constexpr ZrgCommand kAddObject{0x61, 0x07};
constexpr ZrgCommand kUpdateObject{0x61, 0x08};
constexpr ZrgCommand kRemoveObject{0x61, 0x09};

// What an update changes.
constexpr uint8_t kLabel = 0;
constexpr uint8_t kColour = 1;
constexpr uint8_t kPosition = 2;

constexpr Millis kAddTimeout = 6s;

/// The two identifiers and three of the four values.
constexpr size_t kShortestAddReply = 10;

constexpr int kColourSize = 4;
constexpr int kLedValueSize = 4;
constexpr int kVideoOptionsSize = 2;
constexpr int kLongestFileName = 31;
constexpr int kLongestSource = 63;

constexpr uint8_t kMostPositionMode = 4;
constexpr uint8_t kMostTextOption = 41;
constexpr uint8_t kMostVideoOption2 = 4;

/// The two names with which every command about an object begins.
class ObjectPath {
 public:
  ObjectPath(const char* screen, int screenLen, const char* object, int objectLen)
      : screen_(nameOf(screen, screenLen, 1)), object_(nameOf(object, objectLen, 1)) {}

  bool valid() const { return screen_ && object_; }
  Payload fields() const {
    return Payload{}.cString(screen_.value_or("")).cString(object_.value_or(""));
  }

 private:
  std::optional<std::string_view> screen_;
  std::optional<std::string_view> object_;
};

struct Position {
  uint8_t mode;
  int x;
  int y;

  bool valid() const { return mode <= kMostPositionMode && isOnDisplay(x, y); }
  Payload fields() const { return Payload{}.u8(mode).le16(x).le16(y); }
};

/// What an object is made of. Its type decides which of the rest the reader is told.
struct Content {
  uint8_t type;
  std::string_view text = {};  ///< Or button data, a file name, a source.
  Bytes settings = {};         ///< A colour, an LED's value or a video's options.
  uint8_t textOption = 0;
};

constexpr bool hasText(uint8_t type) {
  switch (type) {
    case LCD_OBJECT_TEXT:
    case LCD_OBJECT_BUTTON_1:
    case LCD_OBJECT_BUTTON_2:
    case LCD_OBJECT_IMAGE:
    case LCD_OBJECT_VIDEO:
    case LCD_OBJECT_EXTERNAL_VIDEO: return true;
    default: return false;
  }
}

constexpr size_t settingsSize(uint8_t type) {
  switch (type) {
    case LCD_OBJECT_TEXT: return kColourSize;
    case LCD_OBJECT_LED: return kLedValueSize;
    case LCD_OBJECT_EXTERNAL_VIDEO: return kVideoOptionsSize;
    default: return 0;
  }
}

Payload addRequest(const ObjectPath& path, const Position& position, const Content& content) {
  Payload request = path.fields();
  request.u8(content.type).bytes(position.fields());
  if (content.type == LCD_OBJECT_TEXT) request.zeros(4).u8(content.textOption);
  request.bytes(slice(content.settings, 0, settingsSize(content.type)));
  if (hasText(content.type)) request.cString(content.text);
  return request;
}

int sendAdd(Bytes request, LCDEventData& info) {
  const ZrgReply reply = sendZrg(kAddObject, request, {.timeout = kAddTimeout});
  if (!reply.ok()) return reply.code;
  if (reply.data().size() < kShortestAddReply) return kFailed;

  Cursor cursor{reply.data()};
  info.screenId = cursor.be16();
  info.objectId = cursor.be16();
  for (int32_t& value : info.objectValues) value = cursor.le16();
  return kOk;
}

int add(const ObjectPath& path, const Position& position, const Content& content, bool goodContent,
        LCDEventData* info) {
  const Gate gate =
      vaq2DisplayGate(path.valid() && position.valid() && goodContent && info != nullptr);
  if (gate.refused()) return gate.code();
  return sendAdd(addRequest(path, position, content), *info);
}

int addFile(const ObjectPath& path, const Position& position, uint8_t type, std::string_view file,
            LCDEventData* info) {
  return add(path, position, {type, file}, inRange(lengthOf(file), 1, kLongestFileName), info);
}

int update(const ObjectPath& path, uint8_t what, Bytes value, bool goodValue) {
  const Gate gate = vaq2DisplayGate(path.valid() && goodValue);
  if (gate.refused()) return gate.code();
  return sendZrg(kUpdateObject, path.fields().u8(what).bytes(value)).code;
}

}  // namespace

int lcd_addItem(const char* scr, int scrLen, const char* obj, int objLen, uint8_t type,
                uint8_t positionMode, int x, int y, int /*width*/, int /*height*/,
                uint8_t textOption, const uint8_t* extra, int extraLen, const uint8_t* data,
                int dataLen, LCDEventData* info, const uint8_t* ledValue, int ledValueLen) {
  const Bytes settings =
      type == LCD_OBJECT_LED ? bytes(ledValue, ledValueLen) : bytes(extra, extraLen);
  const bool isWhole = isRange(scr, scrLen) && isRange(obj, objLen) && info != nullptr &&
                       settings.size() >= settingsSize(type) &&
                       (!hasText(type) || isRange(data, dataLen));
  if (!isWhole) return kBadArgument.zrg;

  const Content content{type, asText(bytes(data, dataLen)), settings, textOption};
  return sendAdd(addRequest({scr, scrLen, obj, objLen}, {positionMode, x, y}, content), *info);
}

int lcd_addButton(const char* scr, int scrLen, const char* obj, int objLen, uint8_t buttonType,
                  uint8_t positionMode, int x, int y, const uint8_t* data, int dataLen,
                  LCDEventData* info) {
  const Content button{buttonType, asText(bytes(data, dataLen))};
  const bool good = inRange(buttonType, LCD_OBJECT_BUTTON_1, LCD_OBJECT_PLAIN_BUTTON) &&
                    (!hasText(buttonType) || !button.text.empty());
  return add({scr, scrLen, obj, objLen}, {positionMode, x, y}, button, good, info);
}

int lcd_addEthernet(const char* scr, int scrLen, const char* obj, int objLen, uint8_t positionMode,
                    int x, int y, LCDEventData* info) {
  return add({scr, scrLen, obj, objLen}, {positionMode, x, y}, {LCD_OBJECT_ETHERNET}, true, info);
}

int lcd_addLED(const char* scr, int scrLen, const char* obj, int objLen, uint8_t positionMode,
               int x, int y, LCDEventData* info, const uint8_t* ledValue, int ledValueLen) {
  const Content led{.type = LCD_OBJECT_LED, .settings = bytes(ledValue, ledValueLen)};
  const bool good = led.settings.size() == kLedValueSize;
  return add({scr, scrLen, obj, objLen}, {positionMode, x, y}, led, good, info);
}

int lcd_addText(const char* scr, int scrLen, const char* obj, int objLen, uint8_t positionMode,
                int x, int y, int width, int height, uint8_t textOption, const uint8_t* colour,
                int colourLen, const char* text, int textLen, LCDEventData* info) {
  const Content label{LCD_OBJECT_TEXT, exactText(text, textLen), bytes(colour, colourLen),
                      textOption};
  const bool good = inRange(width, 1, kDisplayWidth) && inRange(height, 1, kDisplayHeight) &&
                    textOption <= kMostTextOption && label.settings.size() == kColourSize &&
                    !label.text.empty();
  return add({scr, scrLen, obj, objLen}, {positionMode, x, y}, label, good, info);
}

int lcd_addImage(const char* scr, int scrLen, const char* obj, int objLen, uint8_t positionMode,
                 int x, int y, const char* file, int fileLen, LCDEventData* info) {
  return addFile({scr, scrLen, obj, objLen}, {positionMode, x, y}, LCD_OBJECT_IMAGE,
                 textOf(file, fileLen), info);
}

int lcd_addVideo(const char* scr, int scrLen, const char* obj, int objLen, uint8_t positionMode,
                 int x, int y, const char* file, int fileLen, LCDEventData* info) {
  return addFile({scr, scrLen, obj, objLen}, {positionMode, x, y}, LCD_OBJECT_VIDEO,
                 textOf(file, fileLen), info);
}

int lcd_addExtVideo(const char* scr, int scrLen, const char* obj, int objLen, uint8_t positionMode,
                    int x, int y, uint8_t extOption1, uint8_t extOption2, const char* source,
                    int sourceLen, LCDEventData* info) {
  const std::array options{extOption1, extOption2};
  const Content video{LCD_OBJECT_EXTERNAL_VIDEO, exactText(source, sourceLen), options};
  const bool good = isSwitch(extOption1) && extOption2 <= kMostVideoOption2 &&
                    isRange(source, sourceLen, 1, kLongestSource);
  return add({scr, scrLen, obj, objLen}, {positionMode, x, y}, video, good, info);
}

int lcd_updateLabel(const char* scr, int scrLen, const char* obj, int objLen, const char* label,
                    int labelLen) {
  const std::string_view text = exactText(label, labelLen);
  return update({scr, scrLen, obj, objLen}, kLabel, Payload{}.cString(text), !text.empty());
}

int lcd_updateColor(const char* scr, int scrLen, const char* obj, int objLen, const uint8_t* colour,
                    int colourLen) {
  const Bytes value = bytes(colour, colourLen);
  return update({scr, scrLen, obj, objLen}, kColour, value, value.size() == kColourSize);
}

int lcd_updatePosition(const char* scr, int scrLen, const char* obj, int objLen,
                       uint8_t positionMode, int x, int y) {
  const Position position{positionMode, x, y};
  return update({scr, scrLen, obj, objLen}, kPosition, position.fields(), position.valid());
}

int lcd_removeItem(const char* scr, int scrLen, const char* obj, int objLen) {
  const ObjectPath path{scr, scrLen, obj, objLen};
  return sendThrough(vaq2DisplayGate(path.valid()), kRemoveObject, path.fields());
}
