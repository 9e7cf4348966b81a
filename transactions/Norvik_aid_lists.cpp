#include <vector>

#include "norvik/aid_lists.h"
#include "support/guarded.h"
#include "support/hex.h"
#include "support/out_buffer.h"
#include "transactions/tlv/items.h"

using namespace nvk;

namespace {

// ---- AID lists.

constexpr auto kAidTag = "9F06"_hex;

constexpr auto kInterfaceTag = "DFEE4F"_hex;
constexpr auto kGroupTag = "DFEE2D"_hex;
constexpr auto kContactInterface = "02"_hex;

constexpr auto kDisabledTag = "DFEE2F"_hex;
constexpr auto kShortDisabledTag = "FFE6"_hex;
constexpr auto kDisabled = "80"_hex;

/// `following` is the rest of the list behind an AID.
bool isMarkedContact(Bytes following) {
  for (const TlvItem& item : TlvItems{following}) {
    if (item.is(kInterfaceTag)) return sameBytes(item.value, kContactInterface);
    if (item.is(kGroupTag)) break;
  }
  return false;
}

bool isDisabled(Bytes following) {
  for (const TlvItem& item : TlvItems{following}) {
    if (item.is(kDisabledTag) || item.is(kShortDisabledTag)) {
      return sameBytes(item.value, kDisabled);
    }
    if (item.is(kAidTag)) break;
  }
  return false;
}

TlvItems itemsIfWhole(Bytes list) { return TlvItems{countTlv(list) ? list : Bytes{}}; }

bool writeAids(Bytes list, OutBuffer out, auto isWanted) {
  if (list.empty() || !out.valid()) return false;

  size_t written = 0;
  for (const TlvItem& item : itemsIfWhole(list)) {
    if (!item.is(kAidTag) || !isWanted(slice(list, item.offset + item.whole.size()))) continue;
    const size_t digits = 2 * item.value.size();
    if (written + digits >= out.capacity()) return false;

    char* text = reinterpret_cast<char*>(&out.room()[written]);
    writeHex(item.value, text);
    text[digits] = '\0';
    written += digits + 1;
  }
  out.setLength(written);
  return true;
}

// ---- Configuration lists.

// Results of getAIDTags().
constexpr int kCopied = 0;
constexpr int kNoRoom = 1;
constexpr int kBadInput = 2;

struct Setting {
  uint16_t tag;
  Bytes value;
};

/// The items up to one that breaks off, which fails the cursor.
std::vector<Setting> readSettings(Cursor& cursor) {
  std::vector<Setting> settings;
  while (!cursor.atEnd()) {
    const Setting setting{cursor.be16(), cursor.take(cursor.u8())};
    if (cursor.ok()) settings.push_back(setting);
  }
  return settings;
}

std::span<const Setting> recordOf(std::span<const Setting> settings, std::string_view aid) {
  const auto opensRecord = [&](const Setting& item) { return item.tag == settings.front().tag; };
  const auto isTheAid = [&](const Setting& item) {
    return item.tag == Cursor{kAidTag}.be16() && toHex(item.value) == aid;
  };

  for (auto first = settings.begin(); first != settings.end();) {
    const auto next = std::find_if(first + 1, settings.end(), opensRecord);
    if (std::any_of(first, next, isTheAid)) return {first, next};
    first = next;
  }
  return {};
}

bool hasShownValue(uint16_t tag) {
  return tag == 0x9F06 || tag == 0xDF7C || inRange(tag, 0xFFE0, 0xFFE6) ||
         inRange(tag, 0xFFE8, 0xFFEA);
}

std::vector<uint8_t> serialised(std::span<const Setting> record) {
  std::vector<uint8_t> items;
  for (const auto& [tag, value] : record) {
    if (highByte(tag) != 0) items.push_back(highByte(tag));
    items.push_back(lowByte(tag));
    items.push_back(lowByte(value.size()));
    items.insert(items.end(), value.begin(), value.end());
  }
  return items;
}

}  // namespace

void printAIDs(const uint8_t* list, int listLen) {
  guarded([&] {
    for (const TlvItem& item : itemsIfWhole(bytes(list, listLen))) {
      if (item.is(kAidTag)) print("%s\n", toHex(item.value).c_str());
    }
  });
}

int getAidStrings(const uint8_t* list, int listLen, char* aids, int* aidsLen) {
  return writeAids(bytes(list, listLen), {aids, aidsLen}, [](Bytes) { return true; });
}

int getAidStringsCheckContact(const uint8_t* list, int listLen, int contactFilter, char* aids,
                              int* aidsLen) {
  const OutBuffer out{aids, aidsLen};
  if (out.capacity() < bytes(list, listLen).size()) return 0;
  if (!inRange(contactFilter, AID_FILTER_NOT_CONTACT, AID_FILTER_ALL)) return 0;

  return writeAids(bytes(list, listLen), out, [&](Bytes following) {
    if (isDisabled(following)) return false;
    return contactFilter == AID_FILTER_ALL ||
           isMarkedContact(following) == (contactFilter == AID_FILTER_CONTACT);
  });
}

void retrieveAIDTags(const uint8_t* list, int listLen, const char* aid) {
  if (aid == nullptr) return;
  guarded([&] {
    Cursor cursor{bytes(list, listLen)};
    const std::vector<Setting> settings = readSettings(cursor);
    for (const auto& [tag, value] : recordOf(settings, aid)) {
      print("%X: %s\n", tag, hasShownValue(tag) ? toHex(value).c_str() : "Unknown Tag value: ");
    }
  });
}

int getAIDTags(const uint8_t* list, int listLen, const char* aid, uint8_t* tags, int* tagsLen) {
  const OutBuffer out{tags, tagsLen};
  Cursor cursor{bytes(list, listLen)};
  if (cursor.atEnd() || aid == nullptr || !out.valid()) return kBadInput;

  return guarded(kBadInput, [&] {
    const std::vector<Setting> settings = readSettings(cursor);
    if (!cursor.ok()) return kBadInput;

    const std::vector<uint8_t> items = serialised(recordOf(settings, aid));
    const bool leavesAByte = items.empty() || items.size() < out.capacity();
    return leavesAByte && out.store(items) ? kCopied : kNoRoom;
  });
}
