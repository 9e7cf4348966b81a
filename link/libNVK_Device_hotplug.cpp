// Plug events, which the application passes on from its operating system.

#include "NorvikSDK.h"
#include "link/callbacks.h"
#include "link/codes.h"
#include "link/connect_commands.h"
#include "link/flags.h"
#include "link/gate.h"
#include "link/last_pin_event.h"
#include "link/pin_inbox.h"
#include "link/poslog.h"
#include "link/scopes.h"
#include "support/guarded.h"

using namespace nvk;

namespace {

constexpr int kRemoved = 0;
constexpr int kArrived = 1;

constexpr Millis kClockTimeout = 150ms;
constexpr Millis kLongestReadEnd = 2s;
/// A cancel that a removal cut off ends after its pause, as its command is not sent.
constexpr Millis kLongestCutOffCancel = 1s;
constexpr ReaderSet kUsbTz2140 = kTz2140 - NVK_DEVICE_TZ2140_RS232;
constexpr ReaderSet kUsbUxaReaders = ReaderSet::range(NVK_DEVICE_TESSOLY_HID, NVK_DEVICE_DULVEX);

/// Lets the first of a burst of events through.
class Debounce {
 public:
  bool accepts() {
    const Instant time = now();
    const Instant previous = previous_.exchange(time);
    return previous == kNever || std::chrono::floor<Millis>(time - previous) > kQuietTime;
  }

 private:
  static constexpr Millis kQuietTime = 300ms;
  static constexpr Instant kNever = Instant::min();

  std::atomic<Instant> previous_{kNever};
};

CallbackSlot<HotplugCallback> pMsgHotplugHandle;
Debounce prevPlugTime;
Debounce prevUnplugTime;

// What ran at the last removal.
std::atomic<bool> prevThreadRunning;
std::atomic<bool> emv_trans;

/// A removal has interrupted a read, and the reader has not yet been told to call it off.
std::atomic<bool> cardReadInterrupted;

/// The application's close has cut short a card read or a chip transaction, of which the reader
/// may know nothing yet: it was gone by then, with no removal passed on.
std::atomic<bool> closeCutCardRead;
std::atomic<bool> closeCutChipTransaction;
/// The last raisings of the busy flags when the close came. The ended work's thread may still be on
/// its way out after the next opening; only a raising past these is a start made since.
std::atomic<Flag::Raising> readRaisingAtClose;
std::atomic<Flag::Raising> chipRaisingAtClose;

bool startedSinceClose() {
  return isMSRBusy.lastRaising() != readRaisingAtClose ||
         s_stopThread.lastRaising() != chipRaisingAtClose;
}

/// A removal has cut off a PIN pad cancel, which has sent nothing since.
std::atomic<bool> padCancelInterrupted;

/// The number of the PIN entry that ran at the last removal, or kNoPinEntry. An entry started
/// since has another, and is no work of the removal's.
constexpr int64_t kNoPinEntry = -1;
std::atomic<int64_t> interruptedPinEntry{kNoPinEntry};

/// The last arrival went unreported, so its removal does too.
std::atomic<bool> hasCard;

/// Whether a reader is open. Workers that outlive a removal tell these from the application's own.
bool reopenLink(bool closesFirst) {
  const PlugEvent event;
  if (closesFirst) device_close();
  return device_init() == kOk;
}

void handleRemoval() {
  const bool wasUxaReader = currentReaderIs(kUsbUxaReaders);
  const int type = highestAttachedType();
  // Noted before the workers learn of the removal and end.
  prevThreadRunning = isThreadRunnning.load();
  // A cancel under way sends nothing from here on, so the work that it was calling off, which
  // may have let go of its flags already, is as interrupted as the work that still runs.
  const bool cardCancelCut = cardWaitCancels > 0;
  emv_trans = s_stopThread || (isCancelCmd && !cardCancelCut);
  if (isMSRBusy || cardCancelCut) cardReadInterrupted = true;
  if (cancelPINEntry) padCancelInterrupted = true;
  if (isPINBusy || lastPinEvent.isOwed()) interruptedPinEntry = lastPinEvent.latest();
  noteRemoval();

  if (reopenLink(true)) {
    // No arrival need follow, and the remaining reader may be the one that was at work.
    hotplug_cancelTransactions();
    return;
  }
  if (!fwInitialized && (hasCard.exchange(false) || type == NVK_DEVICE_NONE)) return;

  pMsgHotplugHandle(type, kRemoved);
  if (wasUxaReader) ExitUsbLib();
}

void cancelCardRead() {
  const Flag::Raising read = isMSRBusy.lastRaising();
  cancelCTLSTransaction = true;
  msr_cancelMSRSwipe();
  // The next start lowers the cancel flags. A read that had not seen them by then would go on.
  sleepUntil(kLongestReadEnd, [read] { return !isMSRBusy.standsFrom(read); });
  isMSRBusy.lower(read);
}

void cancelPinEntry() {
  // An entry on a reader that stayed open goes on.
  const bool cancelCut = padCancelInterrupted.exchange(false);
  const bool entryInterrupted =
      interruptedPinEntry.exchange(kNoPinEntry) == int64_t{lastPinEvent.latest()};
  if (!cancelCut && !entryInterrupted) return;
  // In this order: a thread that is ending leaves its event before it lowers isPINBusy. A cancel
  // that was cut off holds the pad until it has ended, and this one follows it.
  if (cancelCut || isPINBusy || lastPinEvent.isLeftToArrival()) pin_cancelPINEntry();
  if (lastPinEvent.takeForArrival()) {
    PINData nothing{};
    s_pPIN_f(PIN_EVENT_CANCELLED, &nothing);  // The entry has no thread left to say so.
  }
}

/// Returns whether the arrival is to be reported.
bool prepareClockReader(int type) {
  if (kUsbTz2140.has(type)) {
    if (s_pEMV_f.isSwitched()) s_pEMV_f.switchBack();
    if (s_pMSRp_f.isSwitched()) s_pMSRp_f.switchBack();
  }

  const ReadTimeoutScope shortWait{kClockTimeout};
  const bool clockFailed = !fwInitialized && setReaderClock() != kOk;
  if (!kUsbTz2140.has(type)) return true;
  hasCard = clockFailed;
  return !clockFailed;
}

void handleArrival() {
  unplugged = false;
  // A reader that arrives beside an open one stays closed, and the open one has not restarted:
  // its clock and the callbacks that the application switched are left as they are.
  const bool opensLink = !deviceInitialized;
  if (!reopenLink(false)) return;

  const int type = highestAttachedType();
  refillCallbacks();
  if (type == NVK_DEVICE_GRAVIK2_HID) BurstModeOn = AutoPollOn = true;
  // Once: a poller that the application stops later stays stopped at the next arrival.
  if (prevThreadRunning.exchange(false)) startAutoPollThread();
  hotplug_cancelTransactions();
  if (opensLink && (kUsbTz2140 | kQuibb).has(type) && !prepareClockReader(type)) return;
  pMsgHotplugHandle(type, kArrived);
}

}  // namespace

void registerHotplugCallBk(HotplugCallback callback) { pMsgHotplugHandle.set(callback); }

void winCallback(int arrived) {
  if (arrived == kRemoved && prevUnplugTime.accepts()) guarded(handleRemoval);
  if (arrived == kArrived && prevPlugTime.accepts()) guarded(handleArrival);
}

void nvk::noteCloseOfCardRead() {
  readRaisingAtClose = isMSRBusy.lastRaising();
  chipRaisingAtClose = s_stopThread.lastRaising();
  // The last callback of a read, which may close, comes after the reader's last word.
  if (closesToThisThread(isMSRBusy) || cardWaitCancels > 0) closeCutCardRead = true;
}

void nvk::noteCloseOfChipTransaction() { closeCutChipTransaction = true; }

void hotplug_cancelTransactions(void) {
  // With no reader open none can be told, and what the removal interrupted is kept for the arrival,
  // which cancels it.
  if (Gate{}.connected().refused()) {
    NVK_LOG("The cancel of interrupted work waits for a reader: none is open\n");
    return;
  }
  // A callback that runs during a read cannot tell the reader; the flags would end that read.
  if (Gate{}.outsideRead().refused()) {
    NVK_LOG("The cancel of interrupted work was refused: it came from a callback during a read\n");
    return;
  }
  // The cancels below would be refused while one that the removal cut off is still in its pause.
  if (emv_trans || cardReadInterrupted) {
    sleepUntil(kLongestCutOffCancel, [] { return !isCancelUnderWay(); });
  }
  // What a close cut short is left alone once the application has started anew on the link.
  const bool startedSince = startedSinceClose();
  const bool closeCutRead = closeCutCardRead.exchange(false) && !startedSince;
  const bool closeCutChip = closeCutChipTransaction.exchange(false) && !startedSince;
  if (emv_trans.exchange(false) || closeCutChip) emv_cancelTransaction();
  // A read on a reader that stayed open goes on.
  if (cardReadInterrupted.exchange(false) || closeCutRead) cancelCardRead();
  cancelPinEntry();
}
