#include "transactions/card_data/emv_result.h"

#include "link/frames.h"
#include "link/poslog.h"
#include "link/reader_set.h"
#include "transactions/card_data/fields.h"
#include "transactions/card_data/parsers.h"

namespace nvk {
namespace {

constexpr size_t kLeastZrgItemBytes = 3;
constexpr size_t kMostItemBytes = 4000;

bool refusesLength(size_t itemBytes) {
  if (itemBytes > kMostItemBytes) NVK_LOG("TLV Len = %zu\n", itemBytes);
  return itemBytes > kMostItemBytes;
}

/// The same bytes as `part`, which is a slice of `frame`, for writing.
MutableBytes within(MutableBytes frame, Bytes part) {
  return part.empty() ? MutableBytes{} : frame.subspan(part.data() - frame.data(), part.size());
}

bool flagsSayChip(uint8_t flags) { return !hasBit(flags, 0); }
bool flagsSetB(uint8_t flags) { return hasBit(flags, 1) || hasBit(flags, 2); }

int adoptResultWord(int word, EMVTransactionData& record) {
  storeResultWord(word, record);
  return word;
}

void copyCardFields(const CardData& card, EMVTransactionData& to) {
  to.track1Len = copyCut(to.track1, bytes(card.track1, card.track1Len));
  to.track2Len = copyCut(to.track2, bytes(card.track2, card.track2Len));
  to.track3Len = copyCut(to.track3, bytes(card.track3, card.track3Len));
  to.encTrack1Len = copyCut(to.encTrack1, bytes(card.encTrack1, card.encTrack1Len));
  to.encTrack2Len = copyCut(to.encTrack2, bytes(card.encTrack2, card.encTrack2Len));
  to.encTrack3Len = copyCut(to.encTrack3, bytes(card.encTrack3, card.encTrack3Len));
  to.track1HashLen = copyCut(to.track1Hash, bytes(card.track1Hash, card.track1HashLen));
  to.track2HashLen = copyCut(to.track2Hash, bytes(card.track2Hash, card.track2HashLen));
  to.track3HashLen = copyCut(to.track3Hash, bytes(card.track3Hash, card.track3HashLen));
  to.sessionBlockLen = copyCut(to.sessionBlock, bytes(card.sessionBlock, card.sessionBlockLen));
  to.ksnLen = copyCut(to.ksn, bytes(card.ksn, card.ksnLen));
  to.cardType = card.cardType;
  to.encryptionType = card.encryptionType;
  to.isChipCard = card.isChipCard;
  to.presenceBit6State = card.presenceBit6State;
}

// ---- UXA readers: ACK, the result word, a flags byte, and items or a swipe.

constexpr size_t kWordOffset = 1;
constexpr size_t kFlagsOffset = 3;
constexpr size_t kItemsOffset = 4;
constexpr size_t kFlagBOffset = 6;

void storeUxaSwipe(int readerType, Bytes swipe, EMVTransactionData& record) {
  constexpr uint8_t kEnhancedRecord = 0x80;
  const bool isClear = byteAt(swipe, 0) != kEnhancedRecord;

  Payload framed{"02 00 00"_hex};
  if (isClear) framed.u8(kClearRecord);
  framed.bytes(swipe).bytes("00 00 03"_hex);

  CardData card;
  resetMSRData(&card);
  parseFormat1Record(framed, card, readerType);
  copyCardFields(card, record);
  record.rawBytesLen =
      copyCut(record.rawBytes, isClear ? swipe : bytes(card.rawBytes, card.rawBytesLen));
}

/// A Halvard counts its items, and may follow them with an encrypted block and the block's KSN.
std::optional<Bytes> readHalvardBody(Bytes frame, EMVTransactionData& record) {
  constexpr size_t kLengthsOffset = 5;
  constexpr size_t kSizeOfBlockAndKsn = 32;
  constexpr size_t kBlockSize = 16;

  Cursor cursor{slice(frame, kLengthsOffset)};
  const size_t bodySize = cursor.le16();
  const size_t itemBytes = cursor.le16();
  if (refusesLength(itemBytes)) return std::nullopt;
  const Bytes items = cursor.takeUpTo(itemBytes);

  if (bodySize == itemBytes + kSizeOfBlockAndKsn) {
    record.extraEncBlockLen = copyCut(record.extraEncBlock, cursor.skip(1).take(kBlockSize));
    const size_t ksnSize = cursor.skip(1).u8();
    record.extraEncKsnLen = copyCut(record.extraEncKsn, cursor.takeUpTo(ksnSize));
  }
  return items;
}

std::optional<int> parseUxaResult(int readerType, MutableBytes frame, EMVTransactionData& record) {
  const int word = Cursor{slice(frame, kWordOffset)}.be16();
  record.isChipCard = flagsSayChip(byteAt(frame, kFlagsOffset));
  record.emvFlagB = flagsSetB(byteAt(frame, kFlagBOffset));

  Bytes body = slice(frame, kItemsOffset);
  if (kHalvard.has(readerType)) {
    const auto items = readHalvardBody(frame, record);
    if (!items) return std::nullopt;
    body = *items;
  } else if (refusesLength(body.size())) {
    return std::nullopt;
  } else if (word == EMV_RESULT_SWIPED || word == EMV_RESULT_FALLBACK_SWIPED) {
    storeUxaSwipe(readerType, slice(body, word == EMV_RESULT_FALLBACK_SWIPED ? 1 : 0), record);
    return adoptResultWord(word, record);
  }

  const bool hasWord = splitResultItems(within(frame, body), record).hasResultWord;
  return hasWord ? record.resultCode : adoptResultWord(word, record);
}

// ---- ZRG readers: the frame's data are a flags byte and items.

// Results for a reply that names none.
constexpr int kResultUnnamed = 0x03;
constexpr int kResultContactlessOnline = 0x09;

// Statuses of a TZ9120.
constexpr uint8_t kStatusOk = 0x00;
constexpr uint8_t kStatusOnlineRequest = 0x23;
constexpr uint8_t kStatusComplete = '0';
constexpr uint8_t kStatusAuthenticate = 'Y';

/// The byte behind the first place that holds `head`, which may lie inside a template.
uint8_t byteAfter(Bytes data, Bytes head) {
  const auto place = std::ranges::search(data, head);
  return place.end() != data.end() ? *place.end() : 0;
}

int derivedResultWord(int readerType, ZrgFrame frame) {
  constexpr auto kCryptogramTypeHead = "9F27 01"_hex;
  constexpr uint8_t kOnlineCryptogram = 0x80;
  constexpr auto kEntryModeHead = "9F39 01"_hex;
  constexpr uint8_t kContactlessEntry = 0x07;

  if (byteAfter(frame.bytes(), kCryptogramTypeHead) == kOnlineCryptogram) {
    const bool contactless = byteAfter(frame.bytes(), kEntryModeHead) == kContactlessEntry;
    return contactless ? kResultContactlessOnline : EMV_RESULT_GO_ONLINE;
  }
  if (!kTz9120.has(readerType)) return kResultUnnamed;
  if (frame.status() == kStatusAuthenticate) return EMV_RESULT_AUTHENTICATE;
  if (frame.status() == kStatusComplete) return EMV_RESULT_GO_ONLINE;
  return frame.status();
}

/// The data from their flags byte on. A TZ9120 may put three counted fields before that.
Bytes flagsAndItems(int readerType, ZrgFrame frame) {
  constexpr int kLeadingFields = 3;
  Cursor cursor{frame.data()};
  if (kTz9120.has(readerType) &&
      (frame.status() == kStatusOk || frame.status() == kStatusOnlineRequest)) {
    for (int field = 0; field < kLeadingFields; ++field) cursor.skip(cursor.u8());
  }
  return cursor.rest();
}

void parseZrgCardFields(int readerType, Bytes data, CardData& card) {
  resetMSRData(&card);
  parseCardData(data, card, readerType);
  // A result names its KSN even when it has nothing but an encrypted track.
  if (card.encTrack1Len > 0 || card.encTrack2Len > 0) storeKsn(trackTagsOf(readerType), card);
}

std::optional<int> parseZrgResult(int readerType, MutableBytes whole, EMVTransactionData& record) {
  const ZrgFrame frame{whole};
  const size_t dataSize = frame.announcedLength();
  if (dataSize < 1 + kLeastZrgItemBytes || refusesLength(dataSize - 1)) return std::nullopt;

  // The card comes first: once the items have lost their marks, an encrypted track looks clear.
  CardData card;
  parseZrgCardFields(readerType, frame.data(), card);

  const Bytes body = flagsAndItems(readerType, frame);
  record.emvFlagB = flagsSetB(byteAt(body, 0));
  const bool hasWord = splitResultItems(within(whole, slice(body, 1)), record).hasResultWord;

  copyCardFields(card, record);
  record.rawBytesLen = copyCut(record.rawBytes, frame.data());
  return hasWord ? record.resultCode
                 : adoptResultWord(derivedResultWord(readerType, frame), record);
}

}  // namespace

std::optional<int> parseEmvResult(int readerType, MutableBytes frame, EMVTransactionData& record) {
  constexpr int kSentByReader = 2;
  const auto outcome = kZrgReaders.has(readerType) ? parseZrgResult(readerType, frame, record)
                                                   : parseUxaResult(readerType, frame, record);
  if (outcome) record.marker = kSentByReader;
  return outcome;
}

}  // namespace nvk
