#include "transactions/auto_poll/pushed_frames.h"

#include "link/frame_walk.h"
#include "link/notices.h"
#include "link/pushed_inbox.h"
#include "link/unasked.h"
#include "transactions/card_read/card_wait.h"
#include "transactions/card_read/result.h"

namespace nvk {
namespace {

constexpr uint8_t kEmvCommand = 0x60;

/// What a key reader puts before its record, and behind it.
constexpr size_t kKeyRecordMargin = 3;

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

void deliverKeyData(ZrgFrame frame) {
  if (frame.announcedLength() != 1) return;
  PINData record{};
  record.keyBytes[0] = byteAt(frame.bytes(), kZrgHeaderSize);
  s_pPIN_f(PIN_EVENT_KEY, &record);
}

void deliverDeviceMessage(Bytes frame) {
  deliverCard([&](CardData& record) {
    record.rawBytesLen = copyCut(record.rawBytes, frame);
    return CARD_EVENT_DATA;
  });
}

}  // namespace

Pushed deliverPushedFrame(Bytes frame) {
  const Met met = meetFrame(frame, kAutoPollRead);
  // Frames that a reader sends together the thread dispatches one by one.
  if (met.heldBackFrom) meetFrame(slice(frame, *met.heldBackFrom), kAwaitsNothing);
  if (!met.isOwn()) return Pushed::kOther;
  const Bytes own = slice(frame, *met.ownFrom, met.ownSize);
  if (isCardInsertedNotice(own)) return Pushed::kCardInserted;
  if (isDeviceMessage(own)) {
    deliverDeviceMessage(own);
    return Pushed::kDeviceMessage;
  }
  const ZrgFrame view{own};
  if (isCardInProgress(view)) {
    deliverCardEvent(CARD_EVENT_READER_STATUS);
  } else if (view.is(kKeyData)) {
    deliverKeyData(view);
  } else {
    deliverOutcome(view);
  }
  return Pushed::kOther;
}

}  // namespace nvk
