#include "transactions/tlv/items.h"

#include "norvik/tlv.h"

namespace nvk {
namespace {

constexpr size_t kLongestTag = 4;
constexpr uint8_t kMoreTagBytes = 0x80;
constexpr uint8_t kReaderTagPrefix = 0xFF;

constexpr uint8_t kLongForm = 0x80;
constexpr uint8_t kLengthByteCount = 0x0F;  // The bits above it may mark the value as protected.

}  // namespace

bool tagContinues(uint8_t previous, uint8_t last) {
  return (last & kMoreTagBytes) != 0 && !(previous == kReaderTagPrefix && isAIDTag(last) != 0);
}

Bytes readTag(Cursor& cursor) {
  const Bytes rest = cursor.rest();
  if (!opensLongTag(byteAt(rest, 0))) return cursor.take(1);
  if (!tagContinues(byteAt(rest, 0), byteAt(rest, 1))) return cursor.take(2);
  return cursor.take((byteAt(rest, 2) & kMoreTagBytes) != 0 ? kLongestTag : kLongestTag - 1);
}

size_t readLength(Cursor& cursor) {
  if (cursor.atEnd()) return 0;
  if (cursor.peek() < kLongForm) return cursor.u8();

  const int following = cursor.peek() & kLengthByteCount;
  if (following == 0) return 0;
  cursor.skip(1);
  return following == 1 ? cursor.u8() : cursor.be16();
}

TlvItems::Iterator& TlvItems::Iterator::operator++() {
  const size_t offset = cursor_.position();
  const Bytes tag = readTag(cursor_);
  const Bytes value = cursor_.take(readLength(cursor_));
  if (cursor_.ok()) {
    item_ = {tag, value, slice(stream_, offset, cursor_.position() - offset), offset};
  } else {
    item_.reset();
  }
  return *this;
}

std::optional<TlvItem> findTlv(Bytes stream, Bytes tag) {
  for (const TlvItem& item : TlvItems{stream}) {
    if (item.is(tag)) return item;
  }
  return std::nullopt;
}

std::optional<size_t> countTlv(Bytes stream) {
  size_t count = 0;
  size_t covered = 0;
  for (const TlvItem& item : TlvItems{stream}) {
    ++count;
    covered += item.whole.size();
  }
  return covered == stream.size() ? std::optional{count} : std::nullopt;
}

}  // namespace nvk
