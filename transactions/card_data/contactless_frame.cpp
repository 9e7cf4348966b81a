// The three forms in which a reader in burst mode pushes a contactless card outside a ZRG frame.

#include "transactions/card_data/fields.h"
#include "transactions/card_data/parsers.h"

namespace nvk {
namespace {

constexpr size_t kShortestFrame = 7;
constexpr size_t kCheckValueSize = 2;

// Every form begins with one of these, and then the application type.
constexpr auto kItemsOrText = "01 00"_hex;
constexpr auto kCountedTracks = "03 00"_hex;
constexpr size_t kApplicationTypeOffset = 2;

constexpr size_t kFlagsOffset = 3;
constexpr size_t kItemsOffset = 4;
constexpr size_t kTextOffset = 3;
constexpr size_t kTrack1LengthOffset = 5;

constexpr size_t kEncryptedBit = 0;
constexpr size_t kAesBit = 1;

constexpr uint8_t kLeastTrack1Length = 0x20;
constexpr uint8_t kExtraBlockFollows = 1;

/// The one application whose tracks do not count as encrypted.
constexpr int kClearApplication = 12;

/// The service code follows the separator and four digits of expiry date.
bool announcesChip(std::string_view track2) {
  constexpr size_t kServiceCodeDistance = 5;
  const size_t separator = track2.find('=');
  if (separator == std::string_view::npos) return false;
  const uint8_t firstDigit = byteAt(asBytes(track2), separator + kServiceCodeDistance);
  return firstDigit == '2' || firstDigit == '6';
}

void storeText(Field field, Bytes text) {
  field.length = copyCut(field.room.first(field.room.size() - 1), text);
  field.room[field.length] = '\0';
}

void storeTracks(Bytes track1, Bytes track2, CardData& record) {
  storeText({record.track1, record.track1Len}, track1);
  storeText({record.track2, record.track2Len}, track2);
  record.isChipCard = announcesChip(asText(track2));
}

bool parseItems(Bytes body, CardData& record) {
  const uint8_t flags = byteAt(body, kFlagsOffset);
  record.isEncrypted = hasBit(flags, kEncryptedBit);
  record.encryptionType = hasBit(flags, kAesBit) ? kAes : kTdes;

  storeItemLists(slice(body, kItemsOffset), record);
  storeEncryptedTracks(kUsualTrackTags, record);
  return true;
}

bool parseTrackText(Bytes body, CardData& record) {
  record.isEncrypted = record.applicationType != kClearApplication;

  const std::string_view text = Cursor{slice(body, kTextOffset)}.cString();
  const size_t track2Start = text.find(';');
  if (track2Start == std::string_view::npos) return false;
  storeTracks(asBytes(text.substr(0, track2Start)), asBytes(text.substr(track2Start)), record);
  return true;
}

bool parseCountedTracks(Bytes body, CardData& record) {
  record.isEncrypted = record.applicationType != kClearApplication;

  Cursor cursor{slice(body, kTrack1LengthOffset)};
  const Bytes track1 = cursor.take(cursor.u8());
  const Bytes track2 = cursor.take(cursor.u8());
  const uint8_t extraBlockFlag = cursor.u8();
  // Only the low byte of the block's length counts.
  const Bytes extraBlock =
      cursor.take(extraBlockFlag == kExtraBlockFollows ? lowByte(cursor.be16()) : 0);
  if (!cursor.ok()) return false;

  storeTracks(track1, track2, record);
  record.extraBlockFlag = extraBlockFlag;
  record.extraBlockLen = copyCut(record.extraBlock, extraBlock);
  record.tlvDataLen = copyCut(record.tlvData, cursor.rest());
  return true;
}

using FormParser = bool (*)(Bytes body, CardData& record);

FormParser parserFor(Bytes frame) {
  if (startsWith(frame, kItemsOrText)) {
    if (startsWith(slice(frame, kItemsOffset), kUsualTrackTags.ksn)) return parseItems;
    if (byteAt(frame, kTextOffset) >= ' ') return parseTrackText;
  }
  if (startsWith(frame, kCountedTracks) &&
      byteAt(frame, kTrack1LengthOffset) >= kLeastTrack1Length) {
    return parseCountedTracks;
  }
  return nullptr;
}

}  // namespace

bool parseContactlessFrame(Bytes frame, CardData& record) {
  if (frame.size() < kShortestFrame) return false;
  storeRawBytes(frame, record);

  const FormParser parse = parserFor(frame);
  if (parse == nullptr || frame.size() > sizeof record.rawBytes) return false;
  record.applicationType = getApplicationType(frame[kApplicationTypeOffset]);
  return parse(frame.first(frame.size() - kCheckValueSize), record);
}

}  // namespace nvk
