// The exported side of the parsers.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/frames.h"
#include "norvik/parsers.h"
#include "support/console.h"
#include "support/out_buffer.h"
#include "transactions/card_data/emv_result.h"
#include "transactions/card_data/parsers.h"
#include "transactions/tlv/card_items.h"
#include "transactions/tlv/entries.h"

using namespace nvk;

namespace {

/// One of the caller's lists, cleared. A list without a count has no room.
class CallerList {
 public:
  CallerList(TLVEntry* entries, int* count)
      : list_{entryList(entries, count != nullptr ? *count : 0),
              count != nullptr ? *count : unused_} {
    std::ranges::fill(list_.entries, TLVEntry{});
  }

  operator ItemList() const { return list_; }

 private:
  int32_t unused_ = 0;
  ItemList list_;
};

}  // namespace

int _msrLen = 0;

void resetMSRData(CardData* record) {
  if (record == nullptr) return;
  std::memset(record, 0, sizeof *record);
  record->presenceBit6State = -1;
}

void processTLV(const uint8_t* data, int length, TLVEntry* plain, int* plainCount, TLVEntry* masked,
                int* maskedCount, TLVEntry* encrypted, int* encryptedCount) {
  splitCardItems(bytes(data, length), CallerList{plain, plainCount},
                 CallerList{masked, maskedCount}, CallerList{encrypted, encryptedCount});
}

void printData(const uint8_t* data, int length, int isText) {
  const Bytes shown = bytes(data, length);
  for (const uint8_t byte : shown) std::printf(isText != 0 ? "%c" : "%02X", byte);
  print(shown.empty() ? "No data\n" : "\n");
}

void parseEnhancedMSRData(const uint8_t* data, int length, CardData* record) {
  if (record != nullptr) parseCardData(bytes(data, length), *record);
}

void parseMSRData(const uint8_t* data, int length, CardData* record) {
  if (record != nullptr) parseSwipeRecord(bytes(data, length), *record);
}

void parseEMVFormat1(const uint8_t* data, int length, CardData* record) {
  if (record != nullptr) parseFormat1Record(bytes(data, length), *record);
}

int processCTLSData(const uint8_t* data, int length, CardData* record) {
  return record != nullptr && parseContactlessFrame(bytes(data, length), *record);
}

uint32_t TLV_ParseTags(uint8_t* items, int length, EMVTransactionData* record) {
  if (record == nullptr) return 0;
  const ResultItems found = splitResultItems(mutableBytes(items, length), *record);
  return found.encryptionInfo << 8 | (found.hasResultWord ? 1 : 0);
}

int getCardType(uint8_t code) {
  // Indexed by card type. Type 2 has no code, and so repeats that of type 0.
  constexpr std::array<uint8_t, 17> kCodes = {0x80, 0x81, 0x80, 0x83, 0x84, 0x85, 0x86, 0x87, 0x91,
                                              0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x90, 0xC0};
  const auto* const found = std::ranges::find(kCodes, code);
  return found != kCodes.end() ? static_cast<int>(found - kCodes.begin()) : 0;
}

int getApplicationType(uint8_t code) {
  return inRange(code, 1, 15) || code == 17 || code == 20 ? code : 0;
}

int getEncryptedTrackDataLength(int shortBlocks, int length) {
  constexpr int kTdesBlockSize = 8;
  constexpr int kAesBlockSize = 16;
  const int block = shortBlocks != 0 ? kTdesBlockSize : kAesBlockSize;
  return inRange(length, 0, INT32_MAX - block) ? (length + block - 1) / block * block : 0;
}

void* threadProcessMSRData(void* swipe) {
  deliverParsedCardData(bytes(static_cast<const uint8_t*>(swipe), _msrLen));
  std::free(swipe);
  return nullptr;
}

void getData(uint8_t* buffer, int* length) {
  constexpr uint8_t kFirstOfMagic = 'Q';
  if (length == nullptr) return;
  const MutableBytes room = mutableBytes(buffer, *length);

  const Bytes frame = byteAt(room, 0) == kFirstOfMagic ? room : withoutReportMarkers(room);
  *length = copyCut(room, slice(frame, kZrgHeaderSize, ZrgFrame{frame}.announcedLength()));
  std::ranges::fill(room.subspan(*length), 0);
}

void processHalvardGUID(const uint8_t* reply, int replyLen, char* text, int* capacity) {
  constexpr size_t kItemsOffset = 6;
  if (capacity == nullptr) return;

  // An item is a length, one more byte and its text. The identity is the second.
  Cursor cursor{slice(bytes(reply, replyLen), kItemsOffset)};
  cursor.skip(cursor.u8() + 1);
  if (cursor.atEnd()) return;
  const size_t length = cursor.u8();
  const Bytes identity = cursor.skip(1).take(length);

  int room = *capacity;
  if (!cursor.ok() || !OutBuffer{text, &room}.storeText(asText(identity))) *capacity = -1;
}
