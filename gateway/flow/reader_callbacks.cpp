#include "gateway/flow/reader_callbacks.h"

#include "gateway/card/item_text.h"
#include "gateway/card/packaging.h"
#include "gateway/flow/card_transaction.h"
#include "link/callbacks.h"
#include "link/flags.h"
#include "link/reader_set.h"
#include "support/guarded.h"
#include "transactions/card_read/result.h"
#include "transactions/tlv/entries.h"

namespace nvk::gateway {
namespace {

constexpr const char* kUnreadable = "ERROR: The reader did not hand over the card data";
constexpr const char* kDoesNotFit = "ERROR: The card data do not fit a request";

constexpr Millis kCardSettleTime = 100ms;

/// A reader that fails every read at once must not keep a swipe-only transaction going unnoticed.
constexpr int kMostFailedReads = 10;

/// The results from 0 up to this one are a chip's verdicts.
constexpr int kLastVerdict = 3;
constexpr int kOtherSwipedResult = 9;

/// The swipe of a result may come behind a head of its own.
constexpr uint8_t kSwipeHeadMark = 0xFF;
constexpr size_t kSwipeHeadSize = 4;

/// How much of a swipe's item must be there, in an EMV result and in card data.
constexpr size_t kShortestResultSwipe = 11;
constexpr size_t kShortestCardSwipe = 6;

enum class Handling {
  kTaken,
  kPassOn,
  kEndAndPassOn,  ///< The read is over and has brought nothing to send.
};

Handling takenIf(bool isTaken) { return isTaken ? Handling::kTaken : Handling::kEndAndPassOn; }

/// Lets the waiting transaction `handle` an event, and returns who else is to get it.
template <typename Callback>
Callback dispatch(const CallbackSlot<Callback>& slot, Callback substitute, auto handle) {
  Handling handling = Handling::kPassOn;
  const std::shared_ptr<CardTransaction> waiting = CardTransaction::current();
  if (waiting) {
    handling = waiting->wasCalledOff()
                   ? Handling::kEndAndPassOn
                   : guarded(Handling::kEndAndPassOn, [&] { return handle(*waiting); });
  }
  if (handling == Handling::kTaken) return nullptr;

  const Callback application = slot.ofApplication();
  // Before the event is passed on: the application may begin its next transaction from there.
  if (handling == Handling::kEndAndPassOn) waiting->abandon();
  return application != substitute ? application : nullptr;
}

/// Each output of a ZRG reader is a byte of flags and items; a UXA reader's swipe has no items.
ReaderOutput outputOf(Bytes raw) {
  ReaderOutput output{
      raw, currentReaderIs(kUxaSide) ? ReaderOutput::kNoItems : ReaderOutput::kBehindFlags};
  output.renameSerialNumber();
  return output;
}

Handling send(CardTransaction& waiting, Card card, const CardSource& source) {
  return takenIf(waiting.conclude([&](Transaction& transaction) -> std::optional<Outcome> {
    // The read is over. The reader has commands to take before its thread has ended.
    isMSRBusy.lower();
    transaction.card = std::move(card);
    switch (createQCKB(transaction, source)) {
      case Packaging::kUnreadable: return Outcome{GATEWAY_RESULT_FAILED, kUnreadable};
      case Packaging::kDoesNotFit: return Outcome{GATEWAY_RESULT_FAILED, kDoesNotFit};
      default: return processWP(transaction);
    }
  }));
}

Handling report(CardTransaction& waiting, const Outcome& outcome) {
  return takenIf(waiting.conclude([&](Transaction& /*transaction*/) {
    isMSRBusy.lower();
    return outcome;
  }));
}

// ---- EMV results

bool bringsSwipe(int resultCode) {
  return resultCode == EMV_RESULT_SWIPED || resultCode == EMV_RESULT_FALLBACK_SWIPED ||
         resultCode == kOtherSwipedResult;
}

Handling sendResult(CardTransaction& waiting, const EMVTransactionData& result) {
  const ReaderOutput output = outputOf(bytes(result.rawBytes, result.rawBytesLen));
  CardSource source{GATEWAY_INPUT_CHIP};
  if (bringsSwipe(result.resultCode)) {
    const Bytes raw = output.bytes();
    source = {GATEWAY_INPUT_FALLBACK_SWIPE,
              slice(raw, byteAt(raw, 0) == kSwipeHeadMark ? kSwipeHeadSize : 0)};
  }
  const Bytes items = bytes(result.plainTlv, result.plainTlvLen);
  const std::optional<TlvItem> block = findNested(items, kSwipeBlockTag);
  if (block && items.size() - block->offset >= kShortestResultSwipe) source.msrData = block->value;

  // A chip's output is the one that the reader is about to be asked for.
  Card card;
  if (!source.msrData.empty()) card.strData = output;
  return send(waiting, std::move(card), source);
}

Handling handleResult(CardTransaction& waiting, const EMVTransactionData& result) {
  const int code = result.resultCode;
  if (bringsSwipe(code)) return sendResult(waiting, result);

  const bool goesOn = code == EMV_RESULT_AUTHENTICATE || code == EMV_RESULT_GO_ONLINE;
  if (!goesOn && !inRange(code, 0, kLastVerdict)) return Handling::kEndAndPassOn;
  if ((waiting.goOnline || waiting.isVAQ) && result.plainTlvLen > 0) {
    return sendResult(waiting, result);
  }
  if (code == EMV_RESULT_GO_ONLINE) waiting.goOnline = true;
  // Nothing follows a verdict, so the application must hear of one that is not sent.
  return takenIf(goesOn);
}

// ---- Card data

Outcome loyaltyOnly(const ReaderOutput& output) {
  return {GATEWAY_RESULT_LOYALTY_ONLY, '^' + output.text()};
}

bool mentionsSwipe(Bytes raw) {
  const size_t behindTag = kShortestCardSwipe - kSwipeBlockTag.size();
  return raw.size() > behindTag && contains(raw.first(raw.size() - behindTag), kSwipeBlockTag);
}

Handling swipeAgain(CardTransaction& waiting, int event, int readerStatus) {
  const bool timedOut = event == CARD_EVENT_TIMEOUT || readerStatus == ZRG_STATUS_TIMEOUT;
  waiting.failedReads = timedOut ? 0 : waiting.failedReads + 1;
  return takenIf(waiting.failedReads <= kMostFailedReads && waiting.restart(ReadKind::kSwipe, 0ms));
}

Handling sendCard(CardTransaction& waiting, const CardData& record, ReaderOutput output) {
  const TLVEntry* const block =
      findEntry(entryList(record.plainTags, record.plainTagCount), kSwipeBlockTag);
  if (block != nullptr && !valueOf(*block).empty()) {
    return send(waiting, {.strData = output}, {GATEWAY_INPUT_SWIPE, valueOf(*block)});
  }
  if (output.bytes().empty()) return Handling::kEndAndPassOn;
  if (waiting.isSwipeOnly) {
    return send(waiting, {.strData = output}, {GATEWAY_INPUT_SWIPE, output.bytes()});
  }

  const bool hasVAS = output.setLoyaltyAside();
  return send(waiting, {.isCTLS = true, .hasVAS = hasVAS, .strData = std::move(output)},
              {.input = GATEWAY_INPUT_CONTACTLESS, .tap = &record});
}

Handling handleCard(CardTransaction& waiting, int event, const CardData& record) {
  if (event == CARD_EVENT_CANCELLED) return Handling::kEndAndPassOn;
  if (record.readerStatus == kStatusInProgress) return Handling::kPassOn;

  ReaderOutput output = outputOf(bytes(record.rawBytes, record.rawBytesLen));
  if (output.rulesOutPayment()) return report(waiting, {GATEWAY_RESULT_NO_PAYMENT});
  if (record.readerStatus == ZRG_STATUS_FAILED) {
    return report(waiting, output.hasLoyaltyDespiteFailure() ? loyaltyOnly(output)
                                                             : Outcome{GATEWAY_RESULT_FAILED});
  }
  if (record.readerStatus == ZRG_STATUS_CARD_INSERTED) {
    return waiting.isSwipeOnly ? swipeAgain(waiting, event, record.readerStatus)
                               : takenIf(waiting.restart(ReadKind::kChip, kCardSettleTime));
  }
  if (!output.bytes().empty() && !output.hasPaymentData()) {
    return report(waiting, loyaltyOnly(output));
  }
  if (waiting.isSwipeOnly && !mentionsSwipe(output.bytes())) {
    return swipeAgain(waiting, event, record.readerStatus);
  }
  return sendCard(waiting, record, std::move(output));
}

}  // namespace

void wpcallBack(int readerType, int event, const uint8_t* data, int dataLen,
                EMVTransactionData* result, EMVCallbackRecord* request, int code) {
  const EMVCallback application = dispatch(s_pEMV_f, wpcallBack, [&](CardTransaction& waiting) {
    if (event == EMV_EVENT_ERROR) return Handling::kEndAndPassOn;
    if (event != EMV_EVENT_RESULT) return Handling::kPassOn;
    return result != nullptr ? handleResult(waiting, *result) : Handling::kTaken;
  });
  if (application != nullptr) application(readerType, event, data, dataLen, result, request, code);
}

void wpcallBackmsrp(int event, CardData* record) {
  const MSRCallbackP application =
      dispatch(s_pMSRp_f, wpcallBackmsrp, [&](CardTransaction& waiting) {
        return record != nullptr ? handleCard(waiting, event, *record) : Handling::kEndAndPassOn;
      });
  if (application != nullptr) application(event, record);
}

}  // namespace nvk::gateway
