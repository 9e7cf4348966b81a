#include "gateway/card/item_text.h"

#include "transactions/tlv/items.h"

namespace nvk::gateway {
namespace {

// The run of tags that the request to the reader and both texts share, behind the KSN.
constexpr auto kCardTags =
    "4F 50 DFEF5D 57 DFEF5B 5A 82 84 87 8A 95 9A 9B 9C 5F24 5F2A 5F30 5F34"
    "9F02 9F03 9F06 9F07 9F08 9F09 9F11 9F0D 9F0E 9F0F 9F12 9F1A 9F1E 9F21 9F33 9F34 9F35 9F36"
    "9F37 9F38 9F39 9F3C 9F40 9F41 9F53 9F6E 9F7C 5F20 5F28 5F2D 5F56"_hex;
constexpr auto kLastChipTags = "DFEE23 FFEE01 9F26 9F27 9F10 DFEF4C DFEF4D"_hex;
constexpr auto kLastTapTags = "9F6E 9F42 9F26 9F27 9F10 DFEF4C DFEF4D DF8115"_hex;
constexpr auto kFirmwareTag = "DFEF57"_hex;

// The result and the kind of encryption are the same for every card.
constexpr std::string_view kChipHead = "DFEE25020203DFEE26022000";
constexpr std::string_view kTapHead = "DFEE2601C1";

template <size_t... kSizes>
constexpr auto joined(const std::array<uint8_t, kSizes>&... parts) {
  std::array<uint8_t, (kSizes + ...)> all{};
  auto next = all.begin();
  ((next = std::ranges::copy(parts, next).out), ...);
  return all;
}

constexpr auto kChipResultTags =
    joined("DFEE25 DFEE26"_hex, kKsnTag, kCardTags, kLastChipTags, kFirmwareTag, kTapKsnTag);
static_assert(kChipResultTags.size() == 121);

/// The stream's item `source` as text, under the tag `written`. Empty when it has no value.
std::string itemAs(Bytes stream, Bytes source, Bytes written) {
  const std::optional<TlvItem> item = findTlv(stream, source);
  if (!item || item->value.empty()) return {};
  return toHex(written) + toHex(slice(item->whole, source.size()));
}

std::string itemOf(const ItemStreams& items, Bytes tag) {
  if (std::string plain = itemAs(items.plain, tag, tag); !plain.empty()) return plain;
  if (sameBytes(tag, kTrack2Tag) || sameBytes(tag, kPanTag)) {
    return itemAs(items.encrypted, tag, tag);
  }
  if (sameBytes(tag, kMaskedTrack2Tag)) return itemAs(items.masked, kTrack2Tag, tag);
  if (sameBytes(tag, kMaskedPanTag)) return itemAs(items.masked, kPanTag, tag);
  return {};
}

enum class IfAbsent { kLeaveOut, kWriteEmpty };

std::string itemsOf(const ItemStreams& items, Bytes tags, IfAbsent ifAbsent) {
  std::string text;
  for (Cursor cursor{tags}; !cursor.atEnd();) {
    const Bytes tag = readTag(cursor);
    const std::string item = itemOf(items, tag);
    text += item.empty() && ifAbsent == IfAbsent::kWriteEmpty ? toHex(tag) + "00" : item;
  }
  return text;
}

std::string cardItems(const ItemStreams& items, Bytes lastTags, IfAbsent ifAbsent) {
  std::string ksn = itemAs(items.plain, kTapKsnTag, kKsnTag);
  if (ksn.empty()) ksn = itemsOf(items, joined(kTapKsnTag, kKsnTag), ifAbsent);
  return ksn + itemsOf(items, kCardTags, ifAbsent) + itemsOf(items, lastTags, ifAbsent);
}

}  // namespace

Bytes chipResultTags() { return kChipResultTags; }

std::string chipItemText(const ItemStreams& items,
                         const std::function<std::string()>& firmwareVersion) {
  std::string firmware = itemOf(items, kFirmwareTag);
  if (firmware.empty()) {
    const std::string version = firmwareVersion();
    firmware =
        toHex(joined(kFirmwareTag, std::array{lowByte(version.size())})) + toHex(asBytes(version));
  }
  return std::string{kChipHead} + cardItems(items, kLastChipTags, IfAbsent::kWriteEmpty) + firmware;
}

std::string tapItemText(const ItemStreams& items) {
  return std::string{kTapHead} + cardItems(items, kLastTapTags, IfAbsent::kLeaveOut);
}

}  // namespace nvk::gateway
