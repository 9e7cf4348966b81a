// The TLV stream in which a reader reports a card. Unlike a plain stream it has padding, its
// templates are opened, and its length bytes say how each value is protected.
#pragma once

#include <optional>

#include "norvik/tlv.h"
#include "support/cursor.h"

namespace nvk {

enum class Protection { kPlain, kMasked, kEncrypted };

/// What the first byte of a length field says of its value.
constexpr Protection protectionOf(uint8_t lengthByte) {
  constexpr uint8_t kMaskedBits = 0xA0;
  constexpr uint8_t kEncryptedBits = 0xC0;
  if ((lengthByte & kMaskedBits) == kMaskedBits) return Protection::kMasked;
  if ((lengthByte & kEncryptedBits) == kEncryptedBits) return Protection::kEncrypted;
  return Protection::kPlain;
}

struct CardItem {
  Bytes tag;
  Bytes value;
  Protection kind;
};

/// The next item that belongs in a list; nothing once the stream ends or breaks off.
std::optional<CardItem> nextCardItem(Cursor& cursor);

/// Where the items of one kind go. The entries must be all zeros.
struct ItemList {
  std::span<TLVEntry> entries;
  int32_t& count;
};

/// Sorts the items into the lists and sets the counts. Those for which there is no room are
/// dropped.
void splitCardItems(Bytes stream, ItemList plain, ItemList masked, ItemList encrypted);

/// The value of the first item with the tag that would go into the plain list.
std::optional<Bytes> findPlainItem(Bytes stream, Bytes tag);

}  // namespace nvk
