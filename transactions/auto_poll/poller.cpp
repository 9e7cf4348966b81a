#include "transactions/auto_poll/poller.h"

#include "link/notices.h"
#include "link/poslog.h"
#include "link/pushed_inbox.h"
#include "norvik/icc.h"
#include "norvik/transaction.h"
#include "support/guarded.h"
#include "transactions/auto_poll/crash_dump.h"
#include "transactions/auto_poll/pushed_frames.h"
#include "transactions/card_read/unified_thread.h"
#include "transactions/transaction_state.h"

namespace nvk {
namespace {

constexpr Millis kPassPause = 30ms;
constexpr Millis kSlotWatchPause = 950ms;
constexpr Millis kReadTime = 100ms;

constexpr ReaderSet kWatchedSlots = kTz2140 | NVK_DEVICE_DULVEX_I_V;

constexpr int kExponent = 2;

/// The card in the slot has had its transaction. It outlives the thread, so that a restart does not
/// charge that card again.
std::atomic<bool> cardSeated;

/// False when the thread was told to end meanwhile.
bool pause(Millis time) {
  return !sleepUntil(time, [] { return killThread.load(); });
}

bool isLinkFree() { return !isCommandRunning() && s_husb != nullptr; }

ReplyBytes readPushed(size_t capacity = kLongestFrame) {
  const LinkLock lock;
  const FlagScope reading{isPolling};
  return readPushedFrame(kReadTime, capacity).bytes;
}

void watchChipSlot() {
  uint8_t slot = 0;
  if (!pause(kSlotWatchPause) || isCommandRunning() || icc_getICCReaderStatus(&slot) != kOk) return;
  const bool seated = (slot & kCardSeatedBit) != 0;
  const bool wasSeated = cardSeated.exchange(seated);
  if (seated && !wasSeated) startStoredEmvTransaction(kExponent);
}

/// Whether this pass is to read. When it is not, the pass has had its pause.
bool awaitTurn(bool capturing) {
  if (currentReaderIs(kVaq2)) {
    if (capturing || (isLinkFree() && !isPINBusy && !isCMRBusy && !fwInitialized)) return true;
    pause(kPassPause);
    return false;
  }
  if (BurstModeOn && AutoPollOn && isLinkFree()) return true;

  if (!pause(kPassPause)) return false;
  if (!BurstModeOn && AutoPollOn && currentReaderIs(kWatchedSlots)) watchChipSlot();
  return currentReaderIs(kUxaChipReaders) && !isCommandRunning();
}

/// `readHere`: the frame is this thread's own read, not one that another read kept for it.
void dispatch(Bytes frame, CrashDump& dump, bool readHere = true) {
  logFrameRead(frame);
  pReadCallBack_log(frame.data(), lengthOf(frame));
  const auto startChipSale = [] {
    sleepFor(kPassPause);
    startStoredEmvTransaction(kExponent);
  };
  if (isCardInsertedNotice(frame)) return startChipSale();

  // The cancel key is acted on even during a capture.
  if (startsWith(frame, kCancelKeyNotice) || !dump.capture(frame)) {
    const Pushed pushed = deliverPushedFrame(frame);
    if (pushed == Pushed::kCardInserted) return startChipSale();
    if (pushed == Pushed::kDeviceMessage) {
      // The reader sends one more frame behind it. Behind a kept one that came during the other
      // read, which met it as well.
      if (readHere) readPushed(frame.size());
      return;
    }
  }
  pause(kPassPause);
}

/// The reader has crashed, and its link is of no more use.
void endCapture(CrashDump& dump) {
  const LinkWatch link;
  dump.report();
  // The application may have closed the link by now, and opened another.
  if (!link.isLost()) device_close();
}

void runPass(CrashDump& dump) {
  // What another read met while the link was not this thread's.
  if (const std::optional<ReplyBytes> kept = takePushedFrame()) {
    return dispatch(*kept, dump, false);
  }
  if (!awaitTurn(dump.isCapturing())) return;

  const ReplyBytes frame = readPushed();
  if (!frame.empty()) {
    dispatch(frame, dump);
  } else if (dump.isCapturing()) {
    endCapture(dump);
  } else {
    pause(kPassPause);
  }
}

void threadProc_AutoPoll_Read() {
  threadAutoPoll = std::this_thread::get_id();
  CrashDump dump;
  while (dump.isCapturing() || !acceptAutoPollStop()) {
    if ((killThread || dump.hasRunOut()) && dump.isCapturing()) {
      endCapture(dump);
    } else {
      // An exception that ended the thread would leave it marked as running.
      guarded([&] { runPass(dump); });
    }
  }
}

}  // namespace

int startAutoPoll(const char* operation) {
  if (!claimAutoPollThread()) return kOk;
  const int code = startRead(operation, &threadProc_AutoPoll_Read);
  if (code != kOk) withdrawAutoPollClaim();
  return code;
}

}  // namespace nvk

void startAutoPollThread(void) { nvk::startAutoPoll("startAutoPollThread"); }
