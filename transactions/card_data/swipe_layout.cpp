#include "transactions/card_data/swipe_layout.h"

namespace nvk {
namespace {

constexpr size_t kFixedCipherTrackSize = 344;
constexpr size_t kSessionBlockSize = 8;
constexpr size_t kHashSize = 20;
constexpr size_t kLongHashSize = 32;
constexpr size_t kSerialNumberSize = 10;
constexpr size_t kShortKsnSize = 8;
constexpr size_t kKsnSize = 10;
constexpr size_t kFixedCipherKsnSize = 11;

size_t encryptedSize(const SwipeHeader& header, size_t clearSize) {
  if (header.usesFixedSizeCipher()) return kFixedCipherTrackSize;
  const bool shortBlocks = header.encryptionType() != kAes;
  return getEncryptedTrackDataLength(shortBlocks, static_cast<int>(clearSize));
}

size_t ksnSize(const SwipeHeader& header, SwipeVariant variant) {
  if (header.usesFixedSizeCipher()) return kFixedCipherKsnSize;
  return variant.shortKsn ? kShortKsnSize : kKsnSize;
}

}  // namespace

SwipeHeader::SwipeHeader(Cursor& cursor)
    : cardType(lowByte(getCardType(cursor.u8()))),
      trackStatus(cursor.u8()),
      lengths{cursor.u8(), cursor.u8(), cursor.u8()},
      clearPresence(cursor.u8()),
      encryptedPresence(cursor.u8()) {}

std::optional<uint8_t> SwipeHeader::encryptionType() const {
  if (namesUnlistedCipher()) return std::nullopt;
  if (namesCipher()) return lowByte(kFixedSizeCipher + cipherNumber());
  return saysAes() ? kAes : kTdes;
}

SwipeLayout layoutOf(const SwipeHeader& header, SwipeVariant variant) {
  const size_t hashSize = header.hasLongHashes() || variant.longHashes ? kLongHashSize : kHashSize;

  SwipeLayout layout;
  for (size_t track = 0; track < kTrackCount; ++track) {
    const size_t length = header.lengths[track];
    if (header.hasClearTrack(track)) layout.clearTracks[track] = length;
    if (header.hasEncryptedTrack(track)) {
      layout.encryptedTracks[track] = encryptedSize(header, length + variant.addedBeforeEncryption);
    }
    if (header.hasHash(track)) layout.hashes[track] = hashSize;
  }
  if (header.hasSessionBlock() || header.usesFixedSizeCipher()) {
    layout.sessionBlock = kSessionBlockSize;
  }
  if (header.hasSerialNumber()) layout.serialNumber = kSerialNumberSize;
  if (header.hasKsn()) layout.ksn = ksnSize(header, variant);
  return layout;
}

void readSwipeFields(Cursor& cursor, const SwipeLayout& layout, CardData& record) {
  const auto tracks = tracksOf(record);
  for (size_t track = 0; track < kTrackCount; ++track) {
    // An absent track keeps its length field, which some records set from their header.
    if (const size_t size = layout.clearTracks[track]) {
      tracks[track].clear.store(cursor.takeUpTo(size));
    }
    if (track == 0) cursor.skip(layout.gapAfterTrack1);
  }
  for (size_t track = 0; track < kTrackCount; ++track) {
    tracks[track].encrypted.store(cursor.takeUpTo(layout.encryptedTracks[track]));
  }
  record.sessionBlockLen = copyCut(record.sessionBlock, cursor.take(layout.sessionBlock));
  for (size_t track = 0; track < kTrackCount; ++track) {
    tracks[track].hash.store(cursor.take(layout.hashes[track]));
  }
  record.serialNumberLen = copyCut(record.serialNumber, cursor.take(layout.serialNumber));
  record.ksnLen = copyCut(record.ksn, cursor.take(layout.ksn));
}

}  // namespace nvk
