// The screens of a VAQ2 reader, and the questions about them and their objects.

#include "cardholder/display/screen_model.h"
#include "norvik/lcd_screens.h"

using namespace nvk;

static_assert(sizeof(LCDObjectInfo) == 108);

namespace {

constexpr ZrgCommand kShowScreen{0x61, 0x05};
constexpr ZrgCommand kTakeButtonEvent{0x61, 0x06};
constexpr ZrgCommand kCreateScreen{0x61, 0x0A};
constexpr ZrgCommand kDestroyScreen{0x61, 0x0B};
constexpr ZrgCommand kReadActiveScreen{0x61, 0x0C};
constexpr ZrgCommand kCloneScreen{0x61, 0x0D};
constexpr ZrgCommand kStoreScreens{0x61, 0x0E};
constexpr ZrgCommand kLoadScreens{0x61, 0x0F};
constexpr ZrgCommand kClearScreens{0x61, 0x10};
constexpr ZrgCommand kListScreens{0x61, 0x11};
constexpr ZrgCommand kListObjects{0x61, 0x12};
constexpr ZrgCommand kFindScreenByName{0x61, 0x13};
constexpr ZrgCommand kFindObjectByName{0x61, 0x14};
constexpr ZrgCommand kFindScreenById{0x61, 0x15};
constexpr ZrgCommand kFindObjectById{0x61, 0x16};
constexpr ZrgCommand kLinkScreen{0x61, 0x1B};

constexpr size_t kIdSize = 2;
constexpr uint8_t kFound = 1;
constexpr uint8_t kEventFlagSet = 1;

/// Sends the command, unless the gate refuses: its code is then the reply's.
ZrgReply ask(bool goodArguments, ZrgCommand command, Bytes data = {}) {
  const Gate gate = vaq2DisplayGate(goodArguments);
  if (gate.refused()) return {gate.code()};
  return sendZrg(command, data);
}

/// The same, for a command whose data are one name.
ZrgReply askByName(bool goodArguments, ZrgCommand command, const char* name, int nameLen) {
  const std::optional<std::string_view> text = nameOf(name, nameLen, 1);
  return ask(goodArguments && text, command, Payload{}.cString(text.value_or("")));
}

ZrgReply askById(bool goodArguments, ZrgCommand command, int id) {
  return ask(goodArguments && isWord(id), command, Payload{}.be16(id));
}

/// The reply's code, or 10 when that is 0 but it has fewer than `least` bytes of data.
int codeRequiringData(const ZrgReply& reply, size_t least) {
  return reply.ok() && reply.data().size() < least ? kFailed : reply.code;
}

int takeScreenId(const ZrgReply& reply, int* id) {
  if (const int failure = codeRequiringData(reply, kIdSize)) return failure;
  *id = Cursor{reply.data()}.be16();
  return kOk;
}

int storeName(std::string_view name, OutBuffer out) {
  return out.storeText(name) ? kOk : kBufferTooSmall.zrg;
}

bool isList(const int* count, const LCDObjectInfo* list) {
  return count != nullptr && list != nullptr && *count >= 0;
}

enum class Entries { kIdsAndNames, kNames };

/// A list is its count in one byte, and then its entries.
int takeList(const ZrgReply& reply, Entries entries, int* count, LCDObjectInfo* list) {
  if (const int failure = codeRequiringData(reply, 1)) return failure;
  Cursor cursor{reply.data()};
  const uint8_t listed = cursor.u8();
  if (listed > *count) return kBufferTooSmall.zrg;

  for (LCDObjectInfo& entry : std::span{list, listed}) {
    if (entries == Entries::kIdsAndNames) entry.id = cursor.be16();
    if (cursor.atEnd()) return kFailed;
    entry.nameLen = copyCut(entry.name, cursor.cString());
  }
  *count = listed;
  return kOk;
}

}  // namespace

int lcd_createScreen(const char* name, int nameLen, int* screenId) {
  return takeScreenId(askByName(screenId != nullptr, kCreateScreen, name, nameLen), screenId);
}

int lcd_cloneScreen(const char* screenName, int screenNameLen, const char* newName, int newNameLen,
                    int* newId) {
  const std::optional<std::string_view> original = nameOf(screenName, screenNameLen, 1);
  const std::optional<std::string_view> copy = nameOf(newName, newNameLen, 1);
  const ZrgReply reply = ask(original && copy && newId != nullptr, kCloneScreen,
                             Payload{}.cString(original.value_or("")).cString(copy.value_or("")));
  return takeScreenId(reply, newId);
}

int lcd_destroyScreen(const char* name, int nameLen) {
  return askByName(true, kDestroyScreen, name, nameLen).code;
}

int lcd_showScreen(const char* name, int nameLen) {
  return askByName(true, kShowScreen, name, nameLen).code;
}

int lcd_getActiveScreen(char* name, int* nameLen) {
  const OutBuffer result{name, nameLen};
  const ZrgReply reply = ask(result.valid(), kReadActiveScreen);
  if (const int failure = reply.codeRequiring(kZrgHeaderSize)) return failure;
  return storeName(Cursor{reply.data()}.skip(kIdSize).cString(), result);
}

int lcd_storeScreenInfo(void) { return sendThrough(vaq2DisplayGate(), kStoreScreens); }

int lcd_loadScreenInfo(void) { return sendThrough(vaq2DisplayGate(), kLoadScreens); }

int lcd_clearScreenInfo(void) { return sendThrough(vaq2DisplayGate(), kClearScreens); }

int lcd_linkUIWithTransactionMessageId(uint8_t messageId, const char* screenName,
                                       int screenNameLen) {
  const std::optional<std::string_view> name = nameOf(screenName, screenNameLen, 1);
  return ask(name.has_value(), kLinkScreen, Payload{}.u8(messageId).cString(name.value_or("")))
      .code;
}

int lcd_getButtonEvent(int* screenId, int* objectId, char* screenName, int* screenNameLen,
                       char* objectName, int* objectNameLen, int* eventFlag) {
  const OutBuffer screen{screenName, screenNameLen};
  const OutBuffer object{objectName, objectNameLen};
  const ZrgReply reply = ask(screenId != nullptr && objectId != nullptr && screen.valid() &&
                                 object.valid() && eventFlag != nullptr,
                             kTakeButtonEvent);
  if (const int failure = codeRequiringData(reply, 2 * kIdSize)) return failure;

  Cursor ids{reply.data()};
  *screenId = ids.be16();
  *objectId = ids.be16();

  Cursor names{*objectId == LCD_NO_OBJECT ? Bytes{} : ids.rest()};
  if (const int failure = storeName(names.cString(), screen)) return failure;
  if (const int failure = storeName(names.cString(), object)) return failure;
  *eventFlag = reply.data().back() == kEventFlagSet ? 1 : 0;
  return kOk;
}

int lcd_getAllScreens(int* count, LCDObjectInfo* list) {
  return takeList(ask(isList(count, list), kListScreens), Entries::kIdsAndNames, count, list);
}

int lcd_getAllObjects(const char* scr, int scrLen, int* count, LCDObjectInfo* list) {
  const ZrgReply reply = askByName(isList(count, list), kListObjects, scr, scrLen);
  return takeList(reply, Entries::kIdsAndNames, count, list);
}

int lcd_queryObjectbyName(const char* obj, int objLen, int* count, LCDObjectInfo* list) {
  const ZrgReply reply = askByName(isList(count, list), kFindObjectByName, obj, objLen);
  return takeList(reply, Entries::kNames, count, list);
}

int lcd_queryObjectbyID(int objectId, int* count, LCDObjectInfo* list) {
  const ZrgReply reply = askById(isList(count, list), kFindObjectById, objectId);
  return takeList(reply, Entries::kNames, count, list);
}

int lcd_queryScreenbyName(const char* name, int nameLen, int* result) {
  const ZrgReply reply = askByName(result != nullptr, kFindScreenByName, name, nameLen);
  if (const int failure = codeRequiringData(reply, 1)) return failure;
  *result = reply.data().front();
  return kOk;
}

int lcd_queryScreenbyID(int screenId, int* found, char* name, int* nameLen) {
  const OutBuffer result{name, nameLen};
  const ZrgReply reply = askById(found != nullptr && result.valid(), kFindScreenById, screenId);
  if (const int failure = codeRequiringData(reply, 1)) return failure;

  Cursor cursor{reply.data()};
  *found = cursor.u8();
  return *found == kFound ? storeName(cursor.cString(), result) : kOk;
}
