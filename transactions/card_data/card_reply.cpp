// Card data as a reply carries them: a first byte that says what follows, mostly a TLV stream.

#include "link/callbacks.h"
#include "link/frames.h"
#include "link/reader_set.h"
#include "transactions/card_data/fields.h"
#include "transactions/card_data/parsers.h"
#include "transactions/tlv/entries.h"

namespace nvk {
namespace {

constexpr auto kSwipeRecordTag = "DFEE23"_hex;

/// How much of `tlvData` the items beside a swipe record may take.
constexpr size_t kRoomForOtherItems = 1024;

// Bits of a ZRG reader's first byte.
constexpr size_t kEncryptedBit = 0;
constexpr size_t kAesBit = 1;
constexpr size_t kNotAesBit = 2;

// The first byte on the other readers.
constexpr uint8_t kItemsWithSwipe = 0x00;
constexpr uint8_t kItemsOnly = 0x01;
constexpr uint8_t kFixedRecord = 0x60;

// Where their first item, the transaction result, says that the card was swiped.
constexpr size_t kResultOffset = 5;
constexpr auto kSwipedResult = "00 11"_hex;

void parseTrackItems(Bytes stream, const TrackTags& tags, CardData& record) {
  storeItemLists(stream, record);
  storeEncryptedTracks(tags, record);

  for (size_t track = 0; track < tags.tracks.size(); ++track) {
    const Field text = tracksOf(record)[track].clear;
    if (!text.storeFrom(record.plainTags, record.plainTagCount, tags.tracks[track])) {
      text.storeFrom(record.maskedTags, record.maskedTagCount, tags.tracks[track]);
    }
  }
  if (record.track1Len > 0 || record.track2Len > 0) storeKsn(tags, record);
}

void storeOtherPlainItems(CardData& record) {
  EntryWriter writer{MutableBytes{record.tlvData}.first(kRoomForOtherItems)};
  for (const TLVEntry& entry : entryList(record.plainTags, record.plainTagCount)) {
    if (!sameBytes(tagOf(entry), kSwipeRecordTag) && !writer.write(entry)) break;
  }
  record.tlvDataLen = lengthOf(writer);
}

void parseItemsWithSwipe(Bytes stream, CardData& record, int readerType) {
  const auto swipe = findPlainItem(stream, kSwipeRecordTag);
  if (!swipe) return;

  storeItemLists(stream, record);
  record.msrRecordLen = copyCut(record.msrRecord, *swipe);
  parseFormat1Record(*swipe, record, readerType);
  storeOtherPlainItems(record);
}

void parseZrgCardData(Bytes data, CardData& record, int readerType) {
  const uint8_t flags = data.front();
  const Bytes stream = data.subspan(1);
  record.isEncrypted = hasBit(flags, kEncryptedBit);
  record.encryptionType = hasBit(flags, kAesBit) && !hasBit(flags, kNotAesBit) ? kAes : kTdes;

  if (hasBit(flags, kEncryptedBit)) {
    parseTrackItems(stream, trackTagsOf(readerType), record);
  } else {
    parseItemsWithSwipe(stream, record, readerType);
  }
}

void parseUxaCardData(Bytes data, CardData& record, int readerType) {
  switch (data.front()) {
    case kItemsWithSwipe:
      if (startsWith(slice(data, kResultOffset), kSwipedResult)) {
        parseItemsWithSwipe(data.subspan(1), record, readerType);
      }
      break;
    case kItemsOnly: storeItemLists(data.subspan(1), record); break;
    case kStx: parseFormat1Record(data, record, readerType); break;
    case kFixedRecord: parseFixedRecord(data, record); break;
    default: break;
  }
}

}  // namespace

void parseCardData(Bytes data, CardData& record, int readerType) {
  if (data.empty()) return;
  storeRawBytes(data, record);
  if (kZrgReaders.has(readerType)) {
    parseZrgCardData(data, record, readerType);
  } else {
    parseUxaCardData(data, record, readerType);
  }
}

void deliverParsedCardData(Bytes data) {
  CardData record;
  resetMSRData(&record);
  parseCardData(data, record);
  deliverCardData(CARD_EVENT_DATA, record);
}

}  // namespace nvk
