#include "cardholder/pin/pin_records.h"

#include "link/poslog.h"
#include "support/cursor.h"
#include "support/hex.h"

namespace nvk {
namespace {

constexpr size_t kTdesKsnSize = 10;
constexpr size_t kAesKsnSize = 12;

/// Stores the next `count` bytes.
bool takeField(Cursor& cursor, size_t count, MutableBytes field, int32_t& length) {
  const Bytes value = cursor.takeUpTo(count);
  return storeField(field, length, value) && value.size() == count;
}

/// Stores the bytes that hexadecimal text stands for; a last odd digit is ignored.
bool storeHexField(MutableBytes field, int32_t& length, Bytes text) {
  const size_t size = text.size() / 2;
  if (size > field.size() || !readHex(asText(text), field.first(size))) return false;
  length = static_cast<int32_t>(size);
  return true;
}

bool readPanItems(Cursor& cursor, PINData& record) {
  const struct {
    MutableBytes field;
    int32_t& length;
  } items[] = {{record.panEntryItem1, record.panEntryItem1Length},
               {record.KSN, record.KSNLength},
               {record.panEntryItem2, record.panEntryItem2Length},
               {record.panEntryItem3, record.panEntryItem3Length},
               {record.panEntryItem4, record.panEntryItem4Length},
               {record.panEntryItem5, record.panEntryItem5Length},
               {record.panEntryItem6, record.panEntryItem6Length}};

  bool whole = true;
  for (const auto& [field, length] : items) whole &= takeField(cursor, cursor.u8(), field, length);
  return whole;
}

}  // namespace

bool storeField(MutableBytes field, int32_t& length, Bytes value) {
  length = copyCut(field, value);
  return value.size() <= field.size();
}

bool readHalvardPin(Bytes data, PINData& record) {
  constexpr size_t kKsnLengthOffset = 7;
  Cursor cursor{data};
  const size_t ksnSize = cursor.skip(kKsnLengthOffset).le16();
  if (!cursor.ok()) return false;

  record.KSNLength = record.PINBlockLength = 0;
  std::fill_n(record.KSN, kTdesKsnSize, 0);
  std::ranges::fill(record.PINBlock, 0);
  if (ksnSize != kTdesKsnSize) {
    NVK_LOG("KSNLen != 10\n");
    return false;
  }
  return takeField(cursor, ksnSize, record.KSN, record.KSNLength) &&
         takeField(cursor, cursor.le16(), record.PINBlock, record.PINBlockLength) && cursor.ok();
}

bool readCapturedPin(Bytes data, PINData& record) {
  // Only its length tells the TDES form, with a block of 8 or 16 bytes, from the AES form.
  constexpr size_t kShortTdesAnswer = 37;
  constexpr size_t kLongTdesAnswer = 53;
  const bool isTdes = data.size() == kShortTdesAnswer || data.size() == kLongTdesAnswer;

  Cursor cursor{data};
  const Bytes ksn = cursor.skip(1).take(2 * (isTdes ? kTdesKsnSize : kAesKsnSize));
  return cursor.ok() && storeHexField(record.KSN, record.KSNLength, ksn) &&
         storeHexField(record.PINBlock, record.PINBlockLength, cursor.rest());
}

bool readOnlinePin(Bytes data, size_t blockSize, PINData& record) {
  Cursor cursor{data};
  const Bytes block = cursor.take(blockSize);
  if (!cursor.ok() || !storeField(record.PINBlock, record.PINBlockLength, block)) return false;

  if (cursor.remaining() <= kTdesKsnSize) {
    return storeField(record.KSN, record.KSNLength, cursor.rest());
  }
  return storeHexField(record.KSN, record.KSNLength, cursor.takeUpTo(2 * kTdesKsnSize));
}

bool readKeyedPan(Bytes data, PINData& record) {
  constexpr size_t kItemsOffset = 8;
  constexpr uint8_t kHasEntryData = 0x20;
  if (data.size() <= kItemsOffset) return false;

  Cursor cursor{data};
  bool whole = readPanItems(cursor.skip(kItemsOffset), record);
  record.entryFlags = cursor.u8();
  record.entryDataLength = record.entryKSNLength = 0;
  if ((record.entryFlags & kHasEntryData) != 0) {
    whole &= takeField(cursor, cursor.le16(), record.entryData, record.entryDataLength);
    whole &= takeField(cursor, kTdesKsnSize, record.entryKSN, record.entryKSNLength);
  }
  return whole && cursor.ok();
}

}  // namespace nvk
