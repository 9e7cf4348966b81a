#include "transactions/card_read/unified_thread.h"

#include "link/poslog.h"
#include "transactions/card_read/result.h"
#include "transactions/transaction_state.h"

namespace nvk {
namespace {

constexpr Millis kCardSettleTime = 100ms;

// The statuses with which a TZ9120 goes on as an EMV transaction.
constexpr uint8_t kStatusEmvResult30 = 0x30;
constexpr uint8_t kStatusEmvResult59 = 0x59;
constexpr uint8_t kStatusWantsSignature = 0x31;
constexpr uint8_t kStatusWantsPin = 0x32;

constexpr ZrgCommand kOnlineOutcome{0x03, 0x03};
constexpr auto kOnlineOk = "00"_hex;

bool isEmvResult(ZrgFrame frame) {
  return frame.status() == kStatusEmvResult30 || frame.status() == kStatusEmvResult59;
}

bool isCardholderRequest(ZrgFrame frame) {
  return frame.command() == kCardCommand &&
         (frame.status() == kStatusWantsSignature || frame.status() == kStatusWantsPin);
}

void handOverToChip(CardRead& read, int exponent) {
  sleepFor(kCardSettleTime);
  // No EMV transaction ran for that cancel to end.
  if (read.isCancelled()) return read.finishWith(CARD_EVENT_CANCELLED);
  if (read.isLinkLost()) return;  // As during the wait: no event follows a close or a removal.
  read.endWith([exponent] {
    if (!startStoredEmvTransaction(exponent)) deliverCardEvent(CARD_EVENT_FAILED);
  });
}

/// Whether a TZ9120's reply goes to the EMV callback, in place of a card-data event.
bool isForEmvCallback(ZrgFrame frame) { return isEmvResult(frame) || isCardholderRequest(frame); }

void handOverToEmvCallback(ReplyBytes reply) {
  if (isEmvResult(ZrgFrame{reply})) {
    if (s_pEMV_f) processReceivedData(NVK_DEVICE_TZ9120, reply.room().data(), lengthOf(reply));
    return;
  }
  isSignaturePIN = true;
  EMVCallbackRecord request{};
  request.callbackType = EMV_REQUEST_RESULT;
  deliverEmvEvent({.event = EMV_EVENT_REQUEST,
                   .data = slice(reply, ZrgFrame::kStatusOffset, 1),
                   .request = &request});
}

/// A TZ9120 waits to hear how a card that it read has fared.
void closeTz9120Read(ZrgFrame frame, CardData& record) {
  const bool wantsOnline = frame.status() == ZRG_STATUS_REQUEST_ONLINE;
  if (wantsOnline) record.isEncrypted = 1;
  if (wantsOnline || frame.status() == ZRG_STATUS_OK) {
    exchangeZrg(kOnlineOutcome, kOnlineOk, {.flags = kDeliverNotices, .capacity = kShortReply});
  }
}

CardDataEvent judgeReply(ZrgFrame frame, int readerType, CardData& record) {
  if (isEmvResult(frame)) return CARD_EVENT_DATA;
  const std::optional<CardDataEvent> event = judgeResult(frame, {.takesStatus3D = true}, record);
  if (event == CARD_EVENT_DATA && kTz9120.has(readerType)) closeTz9120Read(frame, record);
  return event ? *event : reportFailure(frame, record);
}

CardDataEvent judgeBurst(ZrgFrame frame, CardData& record) {
  const std::optional<CardDataEvent> event = judgeResult(frame, {}, record);
  return event ? *event : reportFailure(frame, record);
}

}  // namespace

bool startStoredEmvTransaction(int exponent) {
  const StoredStart start = storedStart();
  const int code = emv_startTransaction(start.amount, start.amtOther, exponent, start.type,
                                        start.timeout, start.tags(), start.tagsLen, 0);
  return code == kOk || code == kMoreFrames;
}

void threadProc_Read_Device(CardRead& read, int readerType, int exponent) {
  NVK_LOG("Start Device Transaction...\n");
  const bool isTz9120 = kTz9120.has(readerType);
  if (isTz9120) isSignaturePIN = false;

  const std::optional<WaitEnd> end = read.awaitReply(kDeliverNotices);
  if (!end) return;
  if (end->frame().status() == ZRG_STATUS_CARD_INSERTED) return handOverToChip(read, exponent);

  const bool bursts = BurstModeOn;
  if (isTz9120 && !bursts && !end->withoutResult() && isForEmvCallback(end->frame())) {
    // The read's last callback, from which a chip sale may start.
    return read.endWith([&] { handOverToEmvCallback(end->bytes); });
  }
  read.finish(*end, [&](ZrgFrame frame, CardData& record) {
    return bursts ? judgeBurst(frame, record) : judgeReply(frame, readerType, record);
  });
}

}  // namespace nvk
