#include "transactions/tlv/card_items.h"

#include "support/hex.h"
#include "transactions/tlv/entries.h"
#include "transactions/tlv/items.h"

namespace nvk {
namespace {

constexpr auto kPadding = "00"_hex;
constexpr auto kIgnoredTag = "C2"_hex;
constexpr uint8_t kFirstTemplateTag = 0xE0;
constexpr uint8_t kLastTemplateTag = 0xEF;

constexpr uint8_t kLongForm = 0x80;
constexpr uint8_t kLengthByteCount = 0x03;

Bytes readTagOfAnyLength(Cursor& cursor) {
  const Bytes rest = cursor.rest();
  size_t size = 1;
  if (opensLongTag(cursor.peek())) {
    size = 2;
    while (tagContinues(byteAt(rest, size - 2), byteAt(rest, size - 1))) ++size;
  }
  return cursor.take(size);
}

size_t readValueLength(Cursor& cursor) {
  const uint8_t first = cursor.u8();
  const size_t following = first < kLongForm ? 0 : first & kLengthByteCount;
  if (following == 0) return first;

  size_t length = 0;
  for (const uint8_t byte : cursor.take(following)) length = length << 8 | byte;
  return length;
}

}  // namespace

std::optional<CardItem> nextCardItem(Cursor& cursor) {
  while (!cursor.atEnd()) {
    if (cursor.consume(kPadding)) continue;

    const Bytes tag = readTagOfAnyLength(cursor);
    const Protection kind = protectionOf(cursor.peek());
    const size_t length = readValueLength(cursor);
    if (!cursor.ok() || length > cursor.remaining()) break;
    if (inRange(tag.front(), kFirstTemplateTag, kLastTemplateTag)) continue;

    const Bytes value = cursor.take(length);
    if (!value.empty() && !sameBytes(tag, kIgnoredTag) && fitsEntry(tag, value)) {
      return CardItem{tag, value, kind};
    }
  }
  return std::nullopt;
}

void splitCardItems(Bytes stream, ItemList plain, ItemList masked, ItemList encrypted) {
  plain.count = masked.count = encrypted.count = 0;
  const std::array listsByKind = {plain, masked, encrypted};

  Cursor cursor{stream};
  while (const auto item = nextCardItem(cursor)) {
    const ItemList& list = listsByKind[static_cast<size_t>(item->kind)];
    if (list.count < lengthOf(list.entries)) {
      fillEntry(list.entries[list.count++], item->tag, item->value);
    }
  }
}

std::optional<Bytes> findPlainItem(Bytes stream, Bytes tag) {
  Cursor cursor{stream};
  while (const auto item = nextCardItem(cursor)) {
    if (item->kind == Protection::kPlain && sameBytes(item->tag, tag)) return item->value;
  }
  return std::nullopt;
}

}  // namespace nvk
