#include "link/poslog.h"
#include "norvik/tlv.h"
#include "support/out_buffer.h"
#include "support/payload.h"
#include "transactions/tlv/entries.h"
#include "transactions/tlv/items.h"

using namespace nvk;

int isAIDTag(uint8_t second) { return inRange(second, 0xE0, 0xEA) || inRange(second, 0xF0, 0xFF); }

const uint8_t* TLV_GetTag(const uint8_t* position, int remaining, uint8_t* tag, uint8_t* tagLen) {
  if (tag == nullptr || tagLen == nullptr) return position;
  Cursor cursor{bytes(position, remaining)};
  const Bytes read = readTag(cursor);
  std::ranges::copy(read, tag);
  *tagLen = lowByte(read.size());
  return position + read.size();
}

const uint8_t* TLV_GetLength(const uint8_t* position, int remaining, uint32_t* length) {
  if (length == nullptr) return position;
  Cursor cursor{bytes(position, remaining)};
  const size_t read = readLength(cursor);
  *length = cursor.ok() ? static_cast<uint32_t>(read) : UINT16_MAX;
  return position + cursor.position();
}

int TLV_getCount(const uint8_t* data, int length) {
  return static_cast<int>(countTlv(bytes(data, length)).value_or(0));
}

void TLV_getTags(const uint8_t* data, int length, TLVEntry* entries, int* count) {
  if (entries == nullptr || count == nullptr || *count < 1) return;
  const int capacity = *count;

  int found = 0;
  for (const TlvItem& item : TlvItems{bytes(data, length)}) {
    if (!fitsEntry(item.tag, item.value)) break;
    if (found < capacity) {
      entries[found] = {};
      fillEntry(entries[found], item.tag, item.value);
    }
    ++found;
  }

  if (found > capacity) NVK_LOG("TLV_getTags: Not enough buffer for tags count %d\n", found);
  *count = found > capacity ? 0 : found;
}

void TLV_generateTLVData(const TLVEntry* entries, int count, uint8_t* out, int* outLen) {
  const OutBuffer result{out, outLen};
  const auto list = entryList(entries, count);
  if (!list.empty()) std::ranges::fill(result.room(), 0);

  EntryWriter writer{result.room()};
  for (const TLVEntry& entry : list) {
    if (!writer.write(entry)) break;
  }
  result.setLength(writer.size());
}

void convertTagArray(const TLVEntry* entries, int count, uint8_t* out, uint32_t* outLen) {
  if (outLen == nullptr) return;
  *outLen = 0;
  if (out == nullptr) return;
  for (const TLVEntry& entry : entryList(entries, count)) {
    Payload item;
    item.tlv(tagOf(entry), valueOf(entry));
    std::ranges::copy(item, out + *outLen);
    *outLen += lengthOf(item);
  }
}

int TLV_findTag(const TLVEntry* entries, int count, const uint8_t* tag, int tagLen, uint8_t* value,
                int* valueLen) {
  const auto list = entryList(entries, count);
  if (list.empty() || !isRange(tag, tagLen)) return 0;

  const OutBuffer result{value, valueLen};
  std::ranges::fill(result.room(), 0);
  const TLVEntry* entry = findEntry(list, bytes(tag, tagLen));
  return entry != nullptr && result.store(valueOf(*entry));
}

int TLV_changeValue(TLVEntry* entries, int count, const uint8_t* tag, int tagLen,
                    const uint8_t* value, int valueLen) {
  if (!isRange(tag, tagLen) || !isRange(value, valueLen)) return 0;
  TLVEntry* entry = findEntry(entryList(entries, count), bytes(tag, tagLen));
  if (entry == nullptr || !fitsEntry(tagOf(*entry), bytes(value, valueLen))) return 0;

  // Built apart, since the new value may be a part of the old one.
  TLVEntry changed{};
  fillEntry(changed, tagOf(*entry), bytes(value, valueLen));
  *entry = changed;
  return 1;
}

int TLV_removeTag(TLVEntry* entries, int* count, const uint8_t* tag, int tagLen) {
  if (count == nullptr || !isRange(tag, tagLen)) return 0;
  TLVEntry* entry = findEntry(entryList(entries, *count), bytes(tag, tagLen));
  if (entry == nullptr) return 0;

  TLVEntry* freed = std::copy(entry + 1, entries + *count, entry);
  *freed = {};
  --*count;
  return 1;
}
