// The four kinds of swipe record: clear, enhanced, format 1 and fixed.

#include "link/frames.h"
#include "link/poslog.h"
#include "link/reader_set.h"
#include "support/console.h"
#include "transactions/card_data/parsers.h"
#include "transactions/card_data/swipe_layout.h"

namespace nvk {
namespace {

constexpr size_t kLongestSwipeRecord = 2048;

/// A record's lead byte and its two length bytes, which nothing relies on.
constexpr size_t kLeadSize = 3;

// ---- The clear record.

constexpr size_t kClearHeaderSize = 10;
constexpr auto kEndOfTrack = "0D"_hex;

void parseClearRecord(Bytes data, CardData& record) {
  if (data.size() < kClearHeaderSize) return;
  Cursor header{data.subspan(1)};
  const Bytes statuses = header.take(kTrackCount);
  const Bytes lengths = header.take(kTrackCount);
  record.cardType = header.u8();

  Cursor text{data.subspan(kClearHeaderSize)};
  const auto tracks = tracksOf(record);
  for (size_t track = 0; track < kTrackCount; ++track) {
    tracks[track].status = statuses[track];
    if (lengths[track] == 0) continue;
    tracks[track].clear.store(text.takeUpTo(lengths[track]));
    text.consume(kEndOfTrack);
  }
}

// ---- What the records with a SwipeHeader share.

/// Stores what the enhanced and the format-1 header say of the card and its encryption.
void storeHeader(const SwipeHeader& header, CardData& record) {
  record.cardType = header.cardType;
  record.optionalBytesLen = copyCut(record.optionalBytes, header.optional);
  record.encryptionType = header.encryptionType().value_or(record.encryptionType);
  record.isChipCard = header.isChipCard();
  record.presenceBit6State = !header.presenceBit6();
}

/// The format-1 and the fixed record report a track's length even without its text.
void storeTrackLengths(const SwipeHeader& header, CardData& record) {
  for (size_t track = 0; track < kTrackCount; ++track) {
    tracksOf(record)[track].clear.length = static_cast<int32_t>(header.lengths[track]);
  }
}

// ---- The enhanced record.

/// A larger count is no count: the byte is the first of the tracks.
constexpr size_t kMostOptionalBytes = 31;

/// Cards of these types come with every track that has a length, whatever the presence bits say.
constexpr bool ignoresPresenceBits(uint8_t cardType) { return cardType == 3 || cardType == 16; }

size_t enhancedTrackSize(const SwipeHeader& header, size_t track) {
  const bool present =
      header.isDecoded(track) && header.hasData(track) && header.hasClearTrack(track);
  return present || ignoresPresenceBits(header.cardType) ? header.lengths[track] : 0;
}

void readExtraBlock(Cursor& cursor, CardData& record) {
  record.extraEncBlockLen = copyCut(record.extraEncBlock, cursor.takeUpTo(cursor.le16()));
  record.extraEncKsnLen = copyCut(record.extraEncKsn, cursor.take(sizeof record.extraEncKsn));
}

void parseEnhancedRecord(Bytes data, CardData& record) {
  Cursor cursor{data};
  SwipeHeader header{cursor};
  if (!cursor.ok()) return;
  NVK_LOG("--T1:%zu,T2:%zu,T3:%zu--\n", header.lengths[0], header.lengths[1], header.lengths[2]);

  SwipeVariant variant;
  if (header.announcesOptionalBytes()) {
    NVK_LOG("--optionalBytesLen: %d, %02x--\n", cursor.peek(), header.trackStatus);
    if (cursor.peek() <= kMostOptionalBytes) {
      header.optional = cursor.takeUpTo(cursor.u8());
    } else {
      variant.longHashes = true;
    }
  }
  if (header.hasAlternateSizes()) {
    variant.addedBeforeEncryption = 2;
    variant.shortKsn = true;
  }

  SwipeLayout layout = layoutOf(header, variant);
  for (size_t track = 0; track < kTrackCount; ++track) {
    tracksOf(record)[track].status = header.isDecoded(track);
    layout.clearTracks[track] = enhancedTrackSize(header, track);
  }

  storeHeader(header, record);
  readSwipeFields(cursor, layout, record);
  if (header.hasExtraBlock()) readExtraBlock(cursor, record);
}

// ---- The format-1 record.

constexpr size_t kUnlistedCipherTrackSize = 256;
constexpr size_t kTrack2Extension = 8;

void parseFormat1(Bytes data, CardData& record) {
  Cursor cursor{slice(data, kLeadSize)};
  SwipeHeader header{cursor};
  if (!cursor.ok()) return;
  if (header.announcesOptionalBytes()) header.optional = cursor.takeUpTo(cursor.u8());

  const bool extendsTrack2 = header.hasAlternateSizes() && header.optional.size() == 1;
  SwipeLayout layout = layoutOf(header, {.shortKsn = header.hasAlternateSizes() && !extendsTrack2});
  if (extendsTrack2) {
    // After the layout is taken, since the encrypted track keeps its size.
    header.lengths[1] += kTrack2Extension;
    if (header.hasClearTrack(1)) layout.clearTracks[1] = header.lengths[1];
  }
  for (const size_t track : {0, 1}) {
    if (header.namesUnlistedCipher() && header.hasEncryptedTrack(track)) {
      layout.encryptedTracks[track] = kUnlistedCipherTrackSize;
    }
  }

  storeHeader(header, record);
  storeTrackLengths(header, record);
  readSwipeFields(cursor, layout, record);
}

// ---- The frame in which some UXA readers send a clear or an enhanced record in its place.

constexpr ReaderSet kFramesSwipeRecords = kTessoly | NVK_DEVICE_TINDRAL_II;
constexpr size_t kShortestEnhancedFrame = 11;
constexpr size_t kEncryptedStatusBit = 7;

void parseUXAMSRFormat(Bytes frame, CardData& record) {
  if (frame.size() < kShortestEnhancedFrame) return;
  const Bytes swipe = slice(frame, kLeadSize, frame.size() - kUxaOverhead);

  if (swipe.front() == kClearRecord) {
    const Bytes text = slice(swipe, kClearHeaderSize);
    if (text.empty()) return;
    record.msrRecordLen = copyCut(record.msrRecord, text);
    if (const uint8_t track1Status = swipe[1]; !hasBit(track1Status, kEncryptedStatusBit)) {
      record.encryptionType = kNotEncrypted;
      record.isEncrypted = 0;
    }
  }
  parseSwipeRecord(swipe, record);
}

}  // namespace

void parseSwipeRecord(Bytes data, CardData& record) {
  if (data.empty()) return;
  if (data.size() > kLongestSwipeRecord) {
    print("Insufficient Buffer Size for parsing MSR data\n");
    return;
  }

  storeRawBytes(data, record);
  if (data.front() == kClearRecord) {
    parseClearRecord(data, record);
  } else {
    parseEnhancedRecord(data, record);
  }
}

void parseFormat1Record(Bytes data, CardData& record, int readerType) {
  if (kFramesSwipeRecords.has(readerType)) {
    parseUXAMSRFormat(data, record);
  } else {
    parseFormat1(data, record);
  }
}

void parseFixedRecord(Bytes data, CardData& record) {
  Cursor cursor{slice(data, kLeadSize)};
  const SwipeHeader header{cursor};
  if (!cursor.ok()) return;

  SwipeLayout layout = layoutOf(header);
  layout.gapAfterTrack1 = 1;

  record.cardType = header.cardType;
  record.encryptionType = header.saysAes() ? kAes : kTdes;
  storeTrackLengths(header, record);
  readSwipeFields(cursor, layout, record);
}

}  // namespace nvk
