// Starting a transaction.

#include "emv/chip_light.h"
#include "emv/flow.h"
#include "emv/listener.h"
#include "emv/start_command.h"
#include "link/gate.h"
#include "link/poslog.h"
#include "norvik/emv.h"
#include "transactions/card_data/parsers.h"
#include "transactions/card_read/card_wait.h"
#include "transactions/card_read/ctls_thread.h"
#include "transactions/transaction_state.h"

using namespace nvk;
using namespace nvk::emv;

namespace {

constexpr ZrgCommand kContactStart{0x60, 0x10};
constexpr ZrgCommand kTz7190Prepare{0x61, 0x17};

constexpr int kLargestExponent = 9;

std::atomic<int> s_allowFallback;

/// A running swipe, tap or unified read holds the reader, so the start would wait behind it for as
/// long as the cardholder may take. It holds it until its last callback has returned, but lets a
/// start from that callback through, as a unified read does the start that it hands a card to.
Gate openingGate(int timeout, const uint8_t* tags, int tagsLen, int forceOnline) {
  return Gate{}
      .connected()
      .noEmv()
      .noCardWait(kContactlessBusy.zrg)
      .arguments(timeout >= 0 && inRange(forceOnline, 0, 1) && isRange(tags, tagsLen) &&
                 tagsLen <= kMostStartTagBytes);
}

bool fitsReader(int timeout) {
  return timeout <= (currentReaderIs(kTz9120) ? kLongestTz9120Timeout : kLongestStepTimeout);
}

Gate withKernel(const Gate& gate) {
  return gate.excludes(kChiplessReaders, kNoSuchCommand).serves(kChipReaders);
}

ChipStart beginStart(std::optional<Sale> sale, CallerItems items, int timeout, int forceOnline,
                     bool isUnified) {
  // The cancel of the last transaction would end this one too.
  awaitEndOfCancel();
  s_forceOnline = forceOnline;
  s_emv_timeout = timeout;
  return {.sale = sale,
          .items = items,
          .timeout = timeout,
          .forceOnline = forceOnline == 1,
          .isUnified = isUnified,
          .allowsFallback = s_allowFallback == 1,
          .authenticatesItself = emv_getAutoAuthenticateTransaction() == 1,
          .lacksStripe = isTZ2150};
}

StepScopes waitingForCardholder() { return {.timeout = ReadTimeoutScope{cardholderWait()}}; }

/// An activation allows a shorter reply than a start.
size_t replyCapacity(const ChipStart& start) { return start.sale ? kLongestFrame : kShortReply; }

int startOnUxaFramedReader(const ChipStart& start) {
  const CancelWatch cancel;
  if (currentReaderIs(kTessoly)) lightChipSlot();
  if (!start.sale && currentReaderIs(kUxaDialect)) emv_clearBuffer();
  // Those take up to a second. A start sent behind its own cancel would leave the reader waiting.
  if (cancel.sawCancel()) return kEmvBusy.uxa;

  StepScopes scopes = waitingForCardholder();
  const bool isHalvard = currentReaderIs(kHalvard);
  const Payload command = isHalvard ? halvardStartCommand(start) : uxaStartCommand(start);
  NVK_LOG("send len: %4x--\n", lengthOf(command));
  // The reader answers when the card is in, so the start gives way to a cancel meanwhile.
  const int failure = [&] {
    const FlagScope atReader{chipStartAtReader};
    return isHalvard
               ? writeUxa(command)
               : offerUxaStep(command, {.capacity = replyCapacity(start), .endsAtCancel = true});
  }();
  if (failure == kFailed && cancel.sawCancel()) return kEmvBusy.uxa;
  // The wait ended before the card came, but the reader may still take the start on, and answer
  // the next start with this one's answer and result: it is told to stop first.
  if (failure == kFailed && !scopes.link.isLost()) stopUxaKernelWork();
  if (failure != kOk) return failure;

  if (!isHalvard) firstEMVProcessing = true;
  return startListener(std::move(scopes));
}

int startOnTz9120(const ChipStart& start) {
  StepScopes scopes = waitingForCardholder();
  isSignaturePIN = false;
  const bool isSent = exchangeZrg(kTz9120Start, tz9120StartData(start), {.sendOnly = true}).ok();
  extLCDMessage = false;
  return isSent ? startListener(std::move(scopes)) : kFailed;
}

/// The reply to a start, and the hold that a swipe in it keeps until it has been delivered.
struct StartReply {
  ZrgReply reply;
  FlagScope holdsReader;
};

/// A start holds the link until the reader answers, which may be when the card comes, so it gives
/// way to a cancel.
StartReply exchangeStart(const ChipStart& start, Bytes data, StepScopes& scopes) {
  StartReply answer{.reply = {}, .holdsReader = holdForAnswer()};
  answer.reply = exchangeZrg(start.isUnified ? kCardStart : kContactStart, data,
                             {.capacity = replyCapacity(start), .endsAtCancel = true});
  answer.reply.code = scopes.unlessCancelled(answer.reply.code);
  // The start gives up, but the reader may still take it on, and answer the next start with this
  // one's card: it is told to stop first.
  if (answer.reply.ok() && !answer.reply.frame().hasStatus() && !scopes.link.isLost()) {
    stopReaderWork();
  }
  // A cancel lowers its flag before it lets the link go. One that is over once the reader has
  // answered went out before this start, which waited behind it: it is not this transaction's.
  if (answer.reply.ok() && !isCancelCmd) scopes.cancel = CancelWatch{};
  return answer;
}

using SwipeDelivery = void (*)(FlagScope holdsReader, Bytes swipe);

/// The hold ends on return, unless a swipe takes it; a running transaction has raised s_stopThread
/// by then.
int followZrgReply(StartReply answer, StepScopes scopes, SwipeDelivery deliverSwipe) {
  const ZrgReply& reply = answer.reply;
  if (const int failure = reply.codeRequiring(ZrgFrame::kStatusOffset + 1)) return failure;
  const int status = reply.status();
  if (status == kMoreFrames) {
    if (!scopes.timeout) scopes.timeout.emplace(cardholderWait());
    return startListener(std::move(scopes)) == kOk ? status : kFailed;
  }
  if (status != kOk && status != ZRG_STATUS_REQUEST_ONLINE) return readerError(status);

  scopes.timeout.reset();
  if (reply.frame().isComplete() && !reply.data().empty()) {
    deliverSwipe(std::move(answer.holdsReader), reply.data());
  }
  return status;
}

/// Delivers a swipe that answered a start on the caller's thread.
void deliverSwipeHere(FlagScope holdsReader, Bytes swipe) {
  AnsweredCard{std::move(holdsReader), swipe}.deliver();
}

int startOnTz2140(const ChipStart& start) {
  StepScopes scopes = waitingForCardholder();
  StartReply answer = exchangeStart(start, tz2140StartData(start), scopes);
  return followZrgReply(std::move(answer), std::move(scopes), deliverSwipeHere);
}

/// An application may pass the swipe to threadProcessMSRData itself; _msrLen says how long it is.
/// The library delivers it before the start returns, so that the sale is over by then.
void deliverSwipeNotingLength(FlagScope holdsReader, Bytes swipe) {
  _msrLen = lengthOf(swipe);
  deliverSwipeHere(std::move(holdsReader), swipe);
}

void prepareTz7190() {
  if (!isTZ7190) return;
  std::array<uint8_t, 256> ignored;
  int length = lengthOf(ignored);
  device_SendDataCommandVAQ(kTz7190Prepare.command, kTz7190Prepare.sub, nullptr, 0, ignored.data(),
                            &length);
}

/// These readers take a start on at once, so it gets the command timeout; only one that leaves out
/// the chip is answered when the card comes.
int startInVaq2Dialect(const ChipStart& start, SwipeDelivery deliverSwipe) {
  StepScopes scopes = start.leavesOutChip() ? waitingForCardholder() : StepScopes{};
  StartReply answer = exchangeStart(start, vaq2StartData(start), scopes);
  if (start.sale) DoPrintF4("EMV after executing command \r\n");
  return followZrgReply(std::move(answer), std::move(scopes), deliverSwipe);
}

int refuseStart(int code) {
  loyaltyTransaction = false;
  return code;
}

}  // namespace

void emv_allowFallback(int allow) { s_allowFallback = allow; }

int emv_startTransaction(double amount, double amtOther, int exponent, int type, int timeout,
                         const uint8_t* tags, int tagsLen, int forceOnline) {
  const Gate opening = openingGate(timeout, tags, tagsLen, forceOnline)
                           .arguments(amount >= 0 && amtOther >= 0 && type >= 0 &&
                                      inRange(exponent, 0, kLargestExponent));
  if (opening.refused()) return refuseStart(opening.code());

  const bool isUnified = (type & kUnifiedStartFlag) != 0;
  if (!isUnified) vaq2transaction = false;
  type &= ~kUnifiedStartFlag;

  const CallerItems items{bytes(tags, tagsLen)};
  const Sale sale =
      packSale(amount, amtOther, type, exponent, items.any() ? items.bytes() : Bytes{});
  const Gate gate = withKernel(
      opening.arguments(type <= UINT8_MAX && fitsReader(timeout) && sale.amount && sale.amtOther));
  if (gate.refused()) return refuseStart(gate.code());

  const ChipStart start = beginStart(sale, items, timeout, forceOnline, isUnified);
  if (gate.is(kUxaReaders)) return startOnUxaFramedReader(start);
  if (gate.is(kTz9120)) return startOnTz9120(start);
  if (gate.is(kTz2140Dialect) && !vaq2transaction) return startOnTz2140(start);

  if (!loyaltyTransaction.exchange(false)) prepareTz7190();
  DoPrintF4("EMV before executing command \r\n");
  if (start.leavesOutChip()) {
    return startContactless(amount, amtOther, exponent, type, timeout, tags, tagsLen, true);
  }
  const int result = startInVaq2Dialect(start, deliverSwipeNotingLength);
  if (result == kMoreFrames) _msrLen = 0;  // The card is awaited: there is no swipe.
  return result;
}

int emv_activateTransaction(int timeout, const uint8_t* tags, int tagsLen, int forceOnline) {
  const bool takesFlag = currentReaderIs(kVaq2) || (currentReaderIs(kTz2140) && vaq2transaction);
  const bool isUnified = takesFlag && (forceOnline & kUnifiedStartFlag) != 0;
  if (isUnified) forceOnline &= ~kUnifiedStartFlag;
  const Gate gate =
      withKernel(openingGate(timeout, tags, tagsLen, forceOnline).arguments(fitsReader(timeout)));
  if (gate.refused()) return gate.code();

  const CallerItems items{bytes(tags, tagsLen)};
  if (!items.any()) return gate.is(kZrgDialects) ? kBadArgument.zrg : kBadArgument.uxa;

  const ChipStart start = beginStart(std::nullopt, items, timeout, forceOnline, isUnified);
  if (gate.is(kUxaReaders)) return startOnUxaFramedReader(start);
  if (gate.is(kTz9120)) return startOnTz9120(start);

  prepareTz7190();
  return startInVaq2Dialect(start, deliverSwipeHere);
}
