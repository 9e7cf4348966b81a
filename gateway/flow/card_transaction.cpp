#include "gateway/flow/card_transaction.h"

#include "gateway/flow/reader_callbacks.h"
#include "link/callbacks.h"
#include "link/codes.h"
#include "link/gate.h"
#include "support/amount.h"
#include "support/guarded.h"
#include "support/shared.h"

namespace nvk::gateway {
namespace {

using Waiting = std::shared_ptr<CardTransaction>;

/// The substitutes are switched in and out under its lock, so that the two always agree.
Shared<Waiting> currentData;

/// Raised under the same lock, so that a cancel finds a transaction either waiting or concluding.
Flag isConcluding;

/// Of the latest read, which is what a cancel goes by.
std::atomic<ReadKind> transactionType{ReadKind::kSwipe};

void endWait(Waiting& waiting) {
  s_pEMV_f.endInterception();
  s_pMSRp_f.endInterception();
  waiting.reset();
}

}  // namespace

CardTransaction::CardTransaction(Transaction transaction, std::unique_ptr<WorldPayData> wpData)
    : isSwipeOnly(transaction.record.SwipeOnly == 1),
      isVAQ(transaction.isVAQ),
      transaction_(std::move(transaction)),
      wpData_(std::move(wpData)),
      amount_(leadingAmount(fieldText(transaction_.record.TransactionAmount))),
      timeout_(transaction_.record.ReaderTimeout) {}

int CardTransaction::begin(Transaction transaction, std::unique_ptr<WorldPayData> wpData) {
  dropCapturedCard();
  const std::optional<ReaderStart> start = chooseStart(transaction.record);
  if (!start) return kBadArgument.zrg;

  const auto self = std::make_shared<CardTransaction>(std::move(transaction), std::move(wpData));
  currentData.with([&](Waiting& waiting) {
    waiting = self;
    s_pEMV_f.intercept(wpcallBack);
    s_pMSRp_f.intercept(wpcallBackmsrp);
  });
  emv_setAutoAuthenticateTransaction(1);
  emv_setAutoCompleteTransaction(1);

  const int code = guarded(kFailed, [&] { return self->read(*start); });
  if (code != kOk) self->abandon();
  return code;
}

std::shared_ptr<CardTransaction> CardTransaction::current() { return currentData.load(); }

bool CardTransaction::isAnyConcluding() { return bool{isConcluding}; }

int CardTransaction::cancel() {
  // A callback that runs during the sale's read cannot tell the reader, which goes on reading.
  const Gate gate = Gate{}.outsideRead();
  if (gate.refused()) return gate.code();

  // Ended first, and whatever the reader answers: a cancel always stops the thread that listens.
  const bool isInTime = currentData.with([](Waiting& waiting) {
    if (!waiting) return !isConcluding;
    waiting->isCancelled_ = true;
    endWait(waiting);
    return true;
  });
  return isInTime ? cancelReader(transactionType) : kSwipeBusy.zrg;
}

void CardTransaction::deliver(WorldPayCallback callback, const Outcome& outcome) {
  tellApplication(callback, outcome);
  if (!current()) tellReader(outcome);
}

bool CardTransaction::abandon() {
  return currentData.with([this](Waiting& waiting) {
    const bool isMine = waiting.get() == this;
    if (isMine) endWait(waiting);
    return isMine;
  });
}

bool CardTransaction::conclude(const std::function<std::optional<Outcome>(Transaction&)>& finish) {
  std::optional<FlagScope> concluding;
  currentData.with([&](Waiting& waiting) {
    if (waiting.get() != this) return;
    concluding.emplace(isConcluding);
    endWait(waiting);
  });
  if (!concluding) return false;

  const std::optional<Outcome> outcome =
      guarded(Outcome{GATEWAY_RESULT_FAILED}, [&] { return finish(transaction_); });
  concluding.reset();
  if (outcome) deliver(transaction_.myCallback, *outcome);
  return true;
}

bool CardTransaction::restart(ReadKind kind, Millis pause) {
  isMSRBusy.lower();
  sleepFor(pause);
  if (current().get() != this || wasCancelled(transactionType)) return false;

  const int code = read({kind});
  if (code != kOk) conclude([code](Transaction&) { return Outcome{code}; });
  return true;
}

int CardTransaction::read(const ReaderStart& start) {
  transactionType = start.kind;
  const int code = startReader(start, amount_, timeout_);
  // A cancel that came during the start may have reached the reader before it.
  if (code == kOk && isCancelled_ && !current()) cancelReader(start.kind);
  return code;
}

}  // namespace nvk::gateway
