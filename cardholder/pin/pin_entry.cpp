#include "cardholder/pin/pin_entry.h"

#include <cstring>

#include "NorvikSDK.h"
#include "cardholder/pin/pin_cancel.h"
#include "cardholder/pin/pin_replies.h"
#include "link/callbacks.h"
#include "link/exchange.h"
#include "link/last_pin_event.h"
#include "link/pin_inbox.h"
#include "link/poslog.h"
#include "support/worker.h"

namespace nvk {
namespace {

constexpr Millis kReadSlice = 200ms;
constexpr Millis kReadPause = 100ms;

/// How a prompt goes out.
enum class Asking {
  kHalvard,
  kRk,
  kRkUnconfirmed,  ///< The thread reads the ACK.
  kZrg,
  kByThread,  ///< The reply to the command is the answer.
};

/// What is done about a pad that is still waiting at the deadline.
enum class Expiry { kLeave, kStopRkPad, kStopCapture, kCancel };

struct KindRules {
  Asking asking;
  std::optional<uint8_t> answerCommand;
  ReplyRule judge;
  Expiry expiry;
};

/// In the order of EntryKind.
constexpr KindRules kRules[] = {
    {Asking::kHalvard, {}, judgeHalvardPin, Expiry::kLeave},
    {Asking::kRk, {}, judgeRkPin, Expiry::kStopRkPad},
    {Asking::kRk, {}, judgeRkDigits, Expiry::kStopRkPad},
    {Asking::kRkUnconfirmed, {}, judgeRkFunctionKey, Expiry::kStopRkPad},
    {Asking::kZrg, kPadCommand, judgePinCapture, Expiry::kStopCapture},
    {Asking::kZrg, kPadCommand, judgeAmount, Expiry::kLeave},
    {Asking::kZrg, kPadCommand, judgeFunctionKey, Expiry::kLeave},
    {Asking::kByThread, kPanEntryCommand.command, nullptr, Expiry::kLeave},
    {Asking::kZrg, kPadCommand, judgeText, Expiry::kCancel},
    {Asking::kZrg, kPadCommand, judgeOpenPinCapture, Expiry::kLeave},
    {Asking::kZrg, kFelicaCommand, judgeFelicaCode, Expiry::kLeave},
};
static_assert(lengthOf(kRules) == static_cast<int>(EntryKind::kFelicaCode) + 1);

const KindRules& rulesOf(EntryKind kind) { return kRules[static_cast<size_t>(kind)]; }

/// The kind of the entry that was started last.
std::atomic<EntryKind> getPINType{EntryKind::kNone};

/// One entry, from before its prompt is sent until its last event.
class PinEntry {
 public:
  explicit PinEntry(const Prompt& prompt) : kind_(prompt.kind), wait_(prompt.wait) {}

  /// On the caller's thread: 0 when there is an answer to wait for.
  int ask(const Prompt& prompt) {
    const PollerHandOff handOff;  // From its end on, isPINBusy and the inbox keep the answer safe.
    const int code = send(prompt);
    if (code != kOk && code != prompt.alsoAccepted) return code;
    if (rules().asking == Asking::kByThread) return kOk;

    inbox_.emplace(rules().answerCommand);
    // The caller's next command must not take the ACK for its own.
    if (rules().asking == Asking::kRkUnconfirmed) collectPinFrames(kReadSlice);
    return kOk;
  }

  /// Once the pad has taken the prompt: from here on the entry owes its last event. Gives the
  /// entry's number.
  uint32_t owe() { return number_ = lastPinEvent.open(); }

  /// For the entry of that number, whose start got no thread.
  static void withdraw(uint32_t number) {
    static_cast<void>(lastPinEvent.takeForEntry(number, false));
  }

  /// On the PIN-pad thread.
  void run() { rules().asking == Asking::kByThread ? readKeyedCard() : awaitAnswer(); }

 private:
  const KindRules& rules() const { return rulesOf(kind_); }

  int send(const Prompt& prompt) {
    switch (rules().asking) {
      case Asking::kHalvard: return exchangeUxaForAck(prompt.data);
      case Asking::kRk:
        return exchangeUxa(prompt.data, {.capacity = kShortReply}).acknowledgement();
      case Asking::kRkUnconfirmed: return writeUxa(prompt.data);
      case Asking::kZrg: return sendZrg(prompt.zrg, prompt.data, {.flags = kDeliverNotices}).code;
      case Asking::kByThread: PANData.append(prompt.data);
    }
    return kOk;
  }

  /// Ends an entry whose link is gone. A close ends it without an event. After a removal the
  /// arrival cancels it on the pad that came, and it ends with that cancel: the arrival gives the
  /// event unless it came before this, and this thread does then.
  bool giveUpLostLink() {
    if (!link_.isLost()) return false;
    const bool unplugged = link_.wasUnplugged();
    if (lastPinEvent.takeForEntry(number_, unplugged) && unplugged) {
      busy_.end();
      s_pPIN_f(PIN_EVENT_CANCELLED, &progress_.record);
    }
    return true;
  }

  /// Whether the entry's last event is still this thread's to give.
  bool takeLastEvent() { return !giveUpLostLink() && lastPinEvent.takeForEntry(number_, false); }

  /// Ends an entry that is no longer wanted, and says whether it was one.
  bool endIfCalledOff() {
    if (giveUpLostLink()) return true;
    // A cancel that is over has left isPINBusy lowered, so none is missed.
    if (!cancelPINEntry && busy_.stands()) return false;

    busy_.end();
    inbox_.reset();
    // A ZRG reader is ready for the application's next step only when its cancel is over.
    if (rules().answerCommand) awaitEndOfCancel();
    deliverLast(PIN_EVENT_CANCELLED);
    return true;
  }

  /// An event after which the entry goes on.
  void deliver(PINEvent event) {
    if (!giveUpLostLink()) s_pPIN_f(event, &progress_.record);
  }

  void deliverLast(PINEvent event) {
    if (!takeLastEvent()) return;
    if (event == PIN_EVENT_CANCELLED) busy_.end();
    s_pPIN_f(event, &progress_.record);
  }

  void awaitAnswer() {
    const Deadline deadline{wait_};
    while (!endIfCalledOff()) {
      const Received received = inbox_->next(kReadSlice);
      if (endIfCalledOff()) return;

      if (received.outcome == Received::Outcome::kFrame) {
        if (handle(received.bytes)) return;
      } else if (received.outcome == Received::Outcome::kTooLong) {
        // A frame that broke off, or that is too long, may have been the pad's answer.
        inbox_.reset();
        return deliverLast(PIN_EVENT_FAILED);
      } else if (deadline.passed()) {
        return expire();
      } else {
        sleepFor(kReadPause);
      }
    }
  }

  /// Returns whether the frame ended the entry.
  bool handle(Bytes frame) {
    logData(frameHead(frame));
    const Verdict verdict = rules().judge(frame, progress_);
    if (verdict.endsEntry) inbox_.reset();
    if (verdict.isCardholderRequest) parserEMVCallback(frame.data(), lengthOf(frame), 0);
    if (verdict.event) verdict.endsEntry ? deliverLast(*verdict.event) : deliver(*verdict.event);
    return verdict.endsEntry;
  }

  void expire() {
    inbox_.reset();
    deliverLast(stopPad() ? PIN_EVENT_TIMEOUT : PIN_EVENT_CANCELLED);
  }

  /// Takes the prompt off the pad, and the pad's last answer to it off the link, so that the entry
  /// is over once its last event has returned; false when a cancel got there first.
  bool stopPad() {
    const PadTurn turn;
    if (!busy_.stands() || link_.isLost()) return false;

    switch (rules().expiry) {
      case Expiry::kLeave: break;
      case Expiry::kStopRkPad: exchangeUxa(kRkCancel); break;
      case Expiry::kStopCapture:
        exchangeZrg(kPadCancel);
        if (!link_.isLost()) dropPromptAnswer();
        break;
      case Expiry::kCancel: busy_.end(); cancelEntry(kind_);
    }
    return true;
  }

  void readKeyedCard() {
    if (endIfCalledOff()) return;
    PollerHandOff handOff;
    const ZrgReply reply =
        exchangeZrg(kPanEntryCommand, PANData, {.flags = kDeliverNotices, .timeout = wait_});
    handOff.end();
    if (endIfCalledOff()) return;

    const Bytes card = wholeData(reply.frame());
    if (reply.status() == ZRG_STATUS_OK && !card.empty()) {
      if (takeLastEvent()) deliverKeyedCard(card);
      return;
    }
    deliverLast(reply.status() == ZRG_STATUS_TIMEOUT ? PIN_EVENT_TIMEOUT : PIN_EVENT_FAILED);
  }

  static void deliverKeyedCard(Bytes data) {
    // A keyed card comes as a swipe record, which the parser looks for only without this flag.
    constexpr uint8_t kEncryptedItems = 0x01;
    Payload card;
    card.u8(data[0] & ~kEncryptedItems).bytes(slice(data, 1));

    CardData record;
    resetMSRData(&record);
    parseEnhancedMSRData(card.data(), lengthOf(card), &record);
    deliverCardData(CARD_EVENT_DATA, record);
  }

  EntryKind kind_;
  Millis wait_;
  FlagScope busy_{isPINBusy};
  LinkWatch link_;
  std::optional<PinInbox> inbox_;
  ByteBuffer<4> PANData;
  PinProgress progress_;
  uint32_t number_ = 0;
};

/// The exported thread body takes no argument that could be trusted.
thread_local PinEntry* entryOfThisThread;

}  // namespace

int startEntry(const Prompt& prompt) {
  const PadTurn turn;
  if (!turn.granted()) return kFailed;
  if (isPINBusy) return kPinBusy.uxa;

  getPINType = prompt.kind;
  PinEntry entry{prompt};
  if (const int refusal = entry.ask(prompt)) return refusal;
  const uint32_t number = entry.owe();

  NVK_LOG("Create Thread\n");
  const int error = startWorker([own = std::move(entry)]() mutable {
    entryOfThisThread = &own;
    threadProc_Read_PIN(nullptr);
  });
  if (error == 0) return kOk;
  PinEntry::withdraw(number);
  NVK_LOG("create thread, %s\n", std::strerror(error));
  return kFailed;
}

EntryKind entryOnPad() {
  return isPINBusy || lastPinEvent.isOwed() ? getPINType.load() : EntryKind::kNone;
}

std::optional<uint8_t> answerCommand(EntryKind kind) {
  return kind == EntryKind::kNone ? std::nullopt : rulesOf(kind).answerCommand;
}

}  // namespace nvk

void* threadProc_Read_PIN(void* /*argument*/) {
  if (auto* entry = std::exchange(nvk::entryOfThisThread, nullptr)) entry->run();
  return nullptr;
}
