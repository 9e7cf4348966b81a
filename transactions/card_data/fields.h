// What the parsers share for filling a CardData.
#pragma once

#include "link/reader_set.h"
#include "norvik/parsers.h"
#include "support/bytes.h"
#include "support/hex.h"
#include "transactions/tlv/card_items.h"
#include "transactions/tlv/entries.h"

namespace nvk {

// Values of `encryptionType`.
constexpr uint8_t kTdes = 0;
constexpr uint8_t kAes = 1;
constexpr uint8_t kNotEncrypted = 6;

/// The first byte of a swipe record that is not encrypted.
constexpr uint8_t kClearRecord = 0x06;

constexpr bool hasBit(unsigned value, size_t bit) { return (value >> bit & 1) != 0; }

/// A buffer of a record, with its length field.
struct Field {
  MutableBytes room;
  int32_t& length;

  void store(Bytes data) const { length = copyCut(room, data); }

  /// Takes the value of the first item with the tag, and says whether there was one.
  bool storeFrom(const TLVEntry* entries, int count, Bytes tag) const {
    const TLVEntry* entry = findEntry(entryList(entries, count), tag);
    if (entry != nullptr) store(valueOf(*entry));
    return entry != nullptr;
  }
};

struct TrackFields {
  uint8_t& status;
  Field clear;
  Field encrypted;
  Field hash;
};

constexpr size_t kTrackCount = 3;

inline std::array<TrackFields, kTrackCount> tracksOf(CardData& record) {
  return {{{record.track1Status,
            {record.track1, record.track1Len},
            {record.encTrack1, record.encTrack1Len},
            {record.track1Hash, record.track1HashLen}},
           {record.track2Status,
            {record.track2, record.track2Len},
            {record.encTrack2, record.encTrack2Len},
            {record.track2Hash, record.track2HashLen}},
           {record.track3Status,
            {record.track3, record.track3Len},
            {record.encTrack3, record.encTrack3Len},
            {record.track3Hash, record.track3HashLen}}}};
}

inline void storeRawBytes(Bytes data, CardData& record) {
  record.rawBytesLen = copyCut(record.rawBytes, data);
}

/// The items in which a reader reports the KSN, and tracks 1 and 2.
struct TrackTags {
  using Tag = std::array<uint8_t, 3>;
  Tag ksn;
  std::array<Tag, 2> tracks;
};

constexpr TrackTags kUsualTrackTags{"FFEE12"_hex, {"FFEE13"_hex, "FFEE14"_hex}};
constexpr TrackTags kTz9120TrackTags{"DFEF12"_hex, {"DFEF17"_hex, "DFEF18"_hex}};

constexpr const TrackTags& trackTagsOf(int readerType) {
  return kTz9120.has(readerType) ? kTz9120TrackTags : kUsualTrackTags;
}

inline void storeItemLists(Bytes stream, CardData& record) {
  splitCardItems(stream, {record.plainTags, record.plainTagCount},
                 {record.maskedTags, record.maskedTagCount},
                 {record.encryptedTags, record.encryptedTagCount});
}

// These two take their values from the record's own lists.

inline void storeEncryptedTracks(const TrackTags& tags, CardData& record) {
  for (size_t track = 0; track < tags.tracks.size(); ++track) {
    tracksOf(record)[track].encrypted.storeFrom(record.encryptedTags, record.encryptedTagCount,
                                                tags.tracks[track]);
  }
}

inline void storeKsn(const TrackTags& tags, CardData& record) {
  Field{record.ksn, record.ksnLen}.storeFrom(record.plainTags, record.plainTagCount, tags.ksn);
}

}  // namespace nvk
