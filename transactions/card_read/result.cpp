#include "transactions/card_read/result.h"

#include "link/exchange.h"
#include "norvik/parsers.h"
#include "support/hex.h"

namespace nvk {
namespace {

constexpr auto kTransactionStatusTag = "DF EE 25"_hex;
constexpr size_t kTransactionStatusSize = 6;

constexpr auto kMarkedAid = "9F06 07 A0000001523010"_hex;
constexpr auto kMarkedAidStatus = "9F71 02 00A7"_hex;

bool alwaysCarriesCard(uint8_t status) {
  return status == ZRG_STATUS_OK || status == ZRG_STATUS_REQUEST_ONLINE ||
         status == kStatusCardData57;
}

bool carriesResult(ZrgFrame frame, const ResultRules& rules) {
  if (!frame.hasStatus() || frame.command() != kCardCommand) return false;
  const uint8_t status = frame.status();
  return alwaysCarriesCard(status) || status == ZRG_STATUS_FAILED ||
         (rules.takesStatus3D && status == kStatusCardData3D) ||
         (rules.takesCardInserted && status == ZRG_STATUS_CARD_INSERTED);
}

/// The check value may be missing, but none of the data.
bool agreesWithItsLength(ZrgFrame frame) {
  const size_t length = frame.announcedLength();
  return frame.size() >= length + kZrgHeaderSize && frame.size() <= length + kZrgOverhead;
}

/// The value of DFEE25 when the data are that one item, with or without a byte of flags before it.
std::optional<int> bareStatusOf(Bytes data) {
  Cursor cursor{data};
  if (data.size() == kTransactionStatusSize + 1) cursor.skip(1);
  if (cursor.remaining() != kTransactionStatusSize || !cursor.consume(kTransactionStatusTag)) {
    return std::nullopt;
  }
  return cursor.skip(1).be16();
}

}  // namespace

Bytes cardPayload(ZrgFrame frame) {
  return slice(frame.bytes(), kZrgHeaderSize, frame.announcedLength());
}

bool isBlankBuffer(Bytes frame) {
  return (frame.size() == kShortReply || frame.size() == kLongestFrame) && frame.front() == 0;
}

bool isStatusFrame(ZrgFrame frame) {
  return frame.size() >= kZrgOverhead && frame.hasMagic() && frame.command() == kCardCommand &&
         !alwaysCarriesCard(frame.status());
}

CardDataEvent reportStatus(ZrgFrame frame, CardData& record) {
  record.rawBytesLen = copyCut(record.rawBytes, cardPayload(frame));
  record.readerStatus = frame.status();
  return CARD_EVENT_READER_STATUS;
}

CardDataEvent reportFailure(ZrgFrame frame, CardData& record) {
  if (frame.hasMagic()) record.readerStatus = frame.status();
  return CARD_EVENT_FAILED;
}

std::optional<CardDataEvent> judgeResult(ZrgFrame frame, const ResultRules& rules,
                                         CardData& record) {
  if (!carriesResult(frame, rules)) return std::nullopt;
  if (!agreesWithItsLength(frame)) return CARD_EVENT_FAILED;

  const Bytes data = cardPayload(frame);
  if (const std::optional<int> status = bareStatusOf(data);
      status && rules.bareStatus != BareStatus::kIsCardData) {
    if (rules.bareStatus == BareStatus::kIsReported) record.readerStatus = *status;
    return CARD_EVENT_READER_STATUS;
  }

  parseEnhancedMSRData(data.data(), lengthOf(data), &record);
  if (frame.status() != ZRG_STATUS_FAILED) return CARD_EVENT_DATA;
  const bool marked =
      rules.marksStatusAid && contains(data, kMarkedAid) && contains(data, kMarkedAidStatus);
  return marked ? CARD_EVENT_STATUS_AID : CARD_EVENT_STATUS_DATA;
}

}  // namespace nvk
