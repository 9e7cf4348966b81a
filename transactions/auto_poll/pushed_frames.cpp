#include "transactions/auto_poll/pushed_frames.h"

#include "link/notices.h"
#include "transactions/card_read/card_wait.h"
#include "transactions/card_read/result.h"

namespace nvk {
namespace {

constexpr ZrgCommand kKeyData{0x61, 0x03};
constexpr ZrgCommand kInProgress{kCardCommand, kStatusInProgress};
constexpr uint8_t kEmvCommand = 0x60;

constexpr std::string_view kDeviceMessageHead = "<DvcMsg";

constexpr size_t kShortestDisplayText = 5;
constexpr size_t kDisplayEventSize = 12;

/// What a key reader puts before its record, and behind it.
constexpr size_t kKeyRecordMargin = 3;

bool isInProgress(ZrgFrame frame) {
  Cursor cursor{frame.bytes()};
  const uint16_t expected = crc16(cursor.take(kZrgHeaderSize));
  return frame.is(kInProgress) && frame.announcedLength() == 0 && cursor.be16() == expected &&
         cursor.ok();
}

bool deliverDisplayNotice(ZrgFrame frame) {
  if (isDisplayText(frame.bytes()) && frame.size() >= kShortestDisplayText) return true;
  if (isDisplayEvent(frame.bytes()) && frame.size() <= kDisplayEventSize) {
    // Zeros at its end went with the padding.
    deliverRawDisplayFrame(Payload{frame.bytes()}.zeros(kDisplayEventSize - frame.size()));
    return true;
  }
  if (!frame.is(kDisplayMessage)) return false;
  if (frame.announcedLength() != 0) deliverDisplayMessage(frame);
  return true;
}

bool deliverKeyData(ZrgFrame frame) {
  if (!frame.is(kKeyData)) return false;
  if (frame.announcedLength() == 1) {
    PINData record{};
    record.keyBytes[0] = byteAt(frame.bytes(), kZrgHeaderSize);
    s_pPIN_f(PIN_EVENT_KEY, &record);
  }
  return true;
}

bool deliverNotice(ZrgFrame frame) {
  if (isInProgress(frame)) {
    deliverCardEvent(CARD_EVENT_READER_STATUS);
    return true;
  }
  return deliverKeyNotice(frame.bytes()) || deliverDisplayNotice(frame) || deliverKeyData(frame) ||
         frame.is(kIgnoredNotice) || deliverUxaCardEvent(frame.bytes()) || deliverCardStatus(frame);
}

CardDataEvent parseKeyReaderCard(Bytes frame, CardData& record) {
  const size_t inner = frame.size() - std::min(frame.size(), 2 * kKeyRecordMargin);
  record.rawBytesLen = copyCut(record.rawBytes, slice(frame, kKeyRecordMargin, inner));
  parseEMVFormat1(frame.data(), lengthOf(frame), &record);
  return CARD_EVENT_DATA;
}

/// Nothing when the frame is one for the EMV callback.
std::optional<CardDataEvent> parseCard(ZrgFrame frame, CardData& record) {
  if (currentReaderIs(kEjkReaders)) return parseKeyReaderCard(frame.bytes(), record);
  if (processCTLSData(frame.bytes().data(), lengthOf(frame), &record) != 0) return CARD_EVENT_DATA;

  const bool isCardReply = frame.command() == kCardCommand;
  if (!frame.hasStatus() || (!isCardReply && frame.command() != kEmvCommand)) {
    return CARD_EVENT_FAILED;
  }
  const bool isCard = frame.status() == ZRG_STATUS_OK
                          ? currentReaderIs(kQuibb)
                          : isCardReply && frame.status() == kStatusCardData57;
  if (!isCard) return std::nullopt;

  const Bytes data = cardPayload(frame);
  parseEnhancedMSRData(data.data(), lengthOf(data), &record);
  return CARD_EVENT_DATA;
}

/// Not inlined, so that the record is off the stack while the EMV callback runs.
[[gnu::noinline]] bool deliverPushedCard(ZrgFrame frame) {
  CardData record;
  resetMSRData(&record);
  const std::optional<CardDataEvent> event = parseCard(frame, record);
  if (event) deliverCardData(*event, record);
  return event.has_value();
}

void deliverOutcome(ZrgFrame frame) {
  if (deliverPushedCard(frame) || !s_pEMV_f) return;
  if (frame.status() != ZRG_STATUS_OK) {
    deliverEmvEvent({.event = EMV_EVENT_ERROR, .data = frame.bytes(), .code = frame.status()});
    return;
  }
  Payload copy{frame.bytes()};
  processReceivedData(s_device_type, copy.room().data(), lengthOf(copy));
}

/// A prompt is dropped, but the result can come in the same reports.
void deliverBehindPrompt(ZrgFrame prompt) {
  Payload rest{slice(prompt.bytes(), prompt.announcedBytes().size())};
  if (rest.empty()) return;
  // Zeros at the end of its check value went with the padding.
  deliverOutcome(ZrgFrame{withoutPadding(rest.zeros(kZrgOverhead - kZrgHeaderSize))});
}

}  // namespace

Pushed deliverPushedFrame(Bytes frame) {
  if (asText(frame).starts_with(kDeviceMessageHead)) {
    deliverCard([&](CardData& record) {
      record.rawBytesLen = copyCut(record.rawBytes, frame);
      return CARD_EVENT_DATA;
    });
    return Pushed::kDeviceMessage;
  }

  const ZrgFrame view{frame};
  if (view.is(kEmvDisplayRequest)) {
    deliverBehindPrompt(view);
  } else if (!deliverNotice(view)) {
    deliverOutcome(view);
  }
  return Pushed::kOther;
}

}  // namespace nvk
