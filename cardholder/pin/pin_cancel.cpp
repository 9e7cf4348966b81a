#include "cardholder/pin/pin_cancel.h"

#include "link/exchange.h"
#include "link/flags.h"
#include "link/pin_inbox.h"
#include "support/scope_exit.h"

namespace nvk {
namespace {

constexpr ZrgCommand kPanEntryCancel{0x05, 0x01};
constexpr ZrgCommand kCodeEntryCancel{0x2C, 0x46};

// The pauses before a cancel is sent, in which the other threads leave their reads.
constexpr Millis kPollerPause = 150ms;
constexpr Millis kEntryPause = 350ms;

constexpr Millis kPromptAnswerWait = 1000ms;
constexpr int kMostLateFrames = 32;

FairLock padLock;

auto raiseCancelFlag() {
  cancelPINEntry = true;
  return ScopeExit{[] { cancelPINEntry = false; }};
}

/// Ends the entry even when its thread is held up in a callback, or is the caller. While it counts
/// as running, the cancel's own wait for a reply would be cut short.
void takeLinkFromEntry() {
  const LinkLock lock;
  isPINBusy.lower();
  closePinInbox();
  // What the cardholder keyed during the pause must not pass for the reply to the cancel.
  for (int dropped = 0; dropped < kMostLateFrames; ++dropped) {
    if (readFrame(0ms).outcome != Received::Outcome::kFrame) break;
  }
}

int cancelUxaEntry(Bytes command) {
  const bool entryRuns{isPINBusy};
  const auto raised = raiseCancelFlag();
  const PollerHandOff handOff{kEntryPause};
  if (entryRuns) takeLinkFromEntry();
  return exchangeUxaForAck(command);
}

int cancelZrgEntry(ZrgCommand command, bool promptStillAnswers) {
  const bool entryRuns{isPINBusy};
  const Millis idlePause = AutoPollOn ? kPollerPause : 0ms;
  const auto raised = raiseCancelFlag();
  const PollerHandOff handOff{entryRuns ? kEntryPause : idlePause};
  if (entryRuns) takeLinkFromEntry();

  const ZrgReply reply = exchangeZrg(command);
  if (promptStillAnswers) dropPromptAnswer();
  // A pad that leaves the cancel unanswered may still be asking.
  const int code = reply.codeRequiring(ZrgFrame::kStatusOffset + 1);
  return code == kOk && reply.status() != kOk ? readerError(reply.status()) : code;
}

}  // namespace

PadTurn::PadTurn() : granted_(!padLock.heldByThisThread() && !mutex_m.heldByThisThread()) {
  if (granted_) padLock.lock();
}

PadTurn::~PadTurn() {
  if (granted_) padLock.unlock();
}

int cancelEntry(EntryKind kind) {
  if (currentReaderIs(kHalvard)) return cancelUxaEntry(kHalvardCancel);
  if (isRkPadInUse()) return cancelUxaEntry(kRkCancel);
  if (!currentReaderIs(kVaq2)) return kNotSupported.uxa;

  if (kind == EntryKind::kPanEntry) return cancelZrgEntry(kPanEntryCancel, false);
  return cancelZrgEntry(kPadCancel, answerCommand(kind) == kPadCancel.command);
}

int cancelCodeEntry() { return cancelZrgEntry(kCodeEntryCancel, bool{isPINBusy}); }

void dropPromptAnswer() { readFrame(kPromptAnswerWait); }

}  // namespace nvk
