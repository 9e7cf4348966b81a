// The header that the encrypted swipe records share, and the run of fields that it announces.
#pragma once

#include "transactions/card_data/fields.h"

namespace nvk {

/// The `encryptionType` whose tracks have a fixed size and always come with a session block.
constexpr uint8_t kFixedSizeCipher = 2;

/// The size of each field behind the header, in the order in which they come; 0 for an absent one.
struct SwipeLayout {
  using TrackSizes = std::array<size_t, kTrackCount>;

  TrackSizes clearTracks{};
  size_t gapAfterTrack1 = 0;
  TrackSizes encryptedTracks{};
  size_t sessionBlock = 0;
  TrackSizes hashes{};
  size_t serialNumber = 0;
  size_t ksn = 0;
};

/// Tracks are numbered from 0 here.
struct SwipeHeader {
  explicit SwipeHeader(Cursor& cursor);

  uint8_t cardType;
  uint8_t trackStatus;
  SwipeLayout::TrackSizes lengths;  ///< Of the clear tracks, included or not.
  uint8_t clearPresence;
  uint8_t encryptedPresence;
  Bytes optional;  ///< The optional bytes, once the record's parser has read them.

  bool isDecoded(size_t track) const { return hasBit(trackStatus, track); }
  bool hasData(size_t track) const { return hasBit(trackStatus, 3 + track); }
  bool announcesOptionalBytes() const { return hasBit(trackStatus, 6); }

  bool hasClearTrack(size_t track) const { return hasBit(clearPresence, track); }
  bool saysAes() const { return hasBit(clearPresence, 4); }
  bool isChipCard() const { return hasBit(clearPresence, 5); }
  bool presenceBit6() const { return hasBit(clearPresence, 6); }
  bool hasSerialNumber() const { return hasBit(clearPresence, 7); }

  bool hasEncryptedTrack(size_t track) const { return hasBit(encryptedPresence, track); }
  bool hasHash(size_t track) const { return hasBit(encryptedPresence, 3 + track); }
  bool hasSessionBlock() const { return hasBit(encryptedPresence, 6); }
  bool hasKsn() const { return hasBit(encryptedPresence, 7); }

  uint8_t options() const { return byteAt(optional, 0); }
  bool hasLongHashes() const { return hasBit(options(), 0); }
  bool namesCipher() const { return hasBit(options(), 1); }
  int cipherNumber() const { return options() >> 2 & 0x07; }
  bool hasExtraBlock() const { return hasBit(options(), 5); }
  /// Each kind of record lengthens its tracks or shortens its KSN in its own way then.
  bool hasAlternateSizes() const { return hasBit(options(), 6); }

  /// Whether the cipher number is one of those that have no `encryptionType`.
  bool namesUnlistedCipher() const { return namesCipher() && cipherNumber() > 3; }

  /// Nothing for an unlisted cipher.
  std::optional<uint8_t> encryptionType() const;
  bool usesFixedSizeCipher() const { return encryptionType() == kFixedSizeCipher; }
};

/// Where the kinds of record depart from what their header says.
struct SwipeVariant {
  size_t addedBeforeEncryption = 0;  ///< Bytes that a track gains before it is padded.
  bool longHashes = false;
  bool shortKsn = false;
};

SwipeLayout layoutOf(const SwipeHeader& header, SwipeVariant variant = {});

/// A track that the data do not hold in full is cut; a field of fixed size is left out.
void readSwipeFields(Cursor& cursor, const SwipeLayout& layout, CardData& record);

}  // namespace nvk
