// Reading frames that come in reports with the ZRG markers.

#include <optional>

#include "link/flags.h"
#include "link/frame_assembler.h"
#include "link/pin_inbox.h"
#include "link/round_trip.h"
#include "link/scopes.h"
#include "link/unasked.h"

namespace nvk {
namespace {

constexpr Millis kPollSlice = 5ms;
constexpr Millis kPollPause = 2ms;
/// How long a frame that has begun may keep waiting a command that asks for the link. A reader
/// sends the reports of the longest frame in well under this; one that trickles them, each just
/// inside the longest gap between two, would otherwise hold the command for as many gaps as the
/// longest frame has reports, seconds beyond its reply timeout. The reports that the read can take
/// meanwhile are bounded by the caller's capacity.
constexpr Millis kMostHoldOfACommand = 250ms;
/// How much longer than its timeout a read goes on through frames that are not its reply.
constexpr Millis kMostOverrun = 100ms;

/// Whether the auto-poll thread's read owes the link to a command that asks for it. A command
/// waits for a frame that has begun, whose reports came before the command went out and whose rest
/// alone the command's drain would find; but not for long.
class CommandWait {
 public:
  bool isOwed(const FrameAssembler& assembler) {
    if (!isCommandRunning()) return false;
    if (!assembler.hasBegun()) return true;
    if (!waits_) waits_.emplace(kMostHoldOfACommand);
    return waits_->passed();
  }

 private:
  std::optional<Deadline> waits_;
};

bool isCancelled(int flags) {
  return isEndedByCancel(flags) || (startCTLSTransaction && cancelCTLSTransaction) ||
         (startMSRTransaction && cancelMSRTransaction) || (isPINBusy && cancelPINEntry) ||
         (startCameraFunction && cancelCameraFunction);
}

void logInterruption(const UsbSlot* slot) {
  const auto handle = reinterpret_cast<uintptr_t>(slot != nullptr ? slot->handle.load() : nullptr);
  NVK_LOG(
      "startCTLSTransaction %d cancelCTLSTransaction %d startMSRTransaction %d "
      "cancelMSRTransaction %d isPINBusy %d cancelPINEntry %d pd->handle %08X\n",
      bool{startCTLSTransaction}, cancelCTLSTransaction.load(), bool{startMSRTransaction},
      cancelMSRTransaction.load(), bool{isPINBusy}, cancelPINEntry.load(),
      static_cast<unsigned>(handle));
}

/// A read that was given no time only looked at what had come, and timed out at nothing.
void logTimeout(const FrameAssembler& assembler, int timeoutMs) {
  if (timeoutMs <= 0) return;
  NVK_LOG("read timeout 1: %lu\n",
          static_cast<unsigned long>(assembler.deadline().elapsed().count()));
}

bool givesUp(const FrameAssembler& assembler, bool reportCame) {
  if (!reportCame) return assembler.hasTimedOut();
  // An EJK reader may never send a marker that ends a frame.
  return currentReaderIs(kEjkReaders) && assembler.deadline().passed();
}

}  // namespace
}  // namespace nvk

using namespace nvk;

int ReadZRGUsb(UsbSlot* slot, uint8_t* out, int* outLen, int timeoutMs, int flags) {
  if (!OutBuffer{out, outLen}.valid()) return kTransportError;
  FrameAssembler assembler{{out, outLen}, Millis{timeoutMs}};
  const Deadline latest{Millis{timeoutMs} + kMostOverrun};
  const Millis slice{std::min(timeoutMs, defaultZrgUsbReadTimeout.load())};

  while (!isCancelled(flags) && isUsable(slot)) {
    const int count = assembler.read(*slot, slice);
    if (assembler.hasOverflowed()) {
      assembler.restart();
      return kTransportError;
    }
    if (count > 0) NVK_LOG("buf[0] = 0x%02x\n", assembler.marker());

    if (count > 0 && assembler.endsZrgFrame()) {
      if (const Met met = meetFrame(assembler.frame(), flags); met.isOwn()) {
        if (!assembler.fits()) return kTransportError;
        assembler.dropFront(*met.ownFrom);
        return count;
      }
      assembler.restart();
      // Frames that had come by the timeout are still looked at, but a reader that sends one such
      // frame after another does not hold the read for longer than that.
      if (!latest.passed()) continue;
      logTimeout(assembler, timeoutMs);
      return kReadTimedOut;
    }

    if (givesUp(assembler, count > 0)) {
      logTimeout(assembler, timeoutMs);
      return assembler.fits() ? kReadTimedOut : kTransportError;
    }
    assembler.pauseBeforeNextRead(Millis{defaultZrgUsbReadDelay.load()}, count > 0);
  }
  logInterruption(slot);
  return 0;
}

int ReadDataUsb(UsbSlot* slot, uint8_t* out, int* outLen, int timeoutMs) {
  if (!OutBuffer{out, outLen}.valid()) return kTransportError;
  FrameAssembler assembler{{out, outLen}, Millis{timeoutMs}, kPieceSize};
  const Deadline latest{Millis{timeoutMs} + kMostOverrun};
  if (currentReaderIs(NVK_DEVICE_GRAVIK2_KB)) return 0;
  if (!isPolling) NVK_LOG("ReadDataUsb\nslot %p\n", static_cast<void*>(slot));

  CommandWait commandWait;
  const auto mustGiveWay = [&] {
    return killThread || !isUsable(slot) || commandWait.isOwed(assembler);
  };
  int count = 0;
  while (!mustGiveWay()) {
    count = assembler.read(*slot, std::min(Millis{timeoutMs}, kPollSlice));
    if (mustGiveWay()) break;

    if (count > 0 && assembler.endsZrgFrame()) {
      if (!keepPinFrame(assembler.frame())) return count;
      assembler.restart();
      // A pad that sends one frame after another does not hold the read past its time.
      if (latest.passed()) return kReadTimedOut;
    }
    if (!assembler.fits()) {
      NVK_LOG("read too long\n");
      return count;
    }
    if (count <= 0 && assembler.hasTimedOut()) {
      if (!isPolling) logTimeout(assembler, timeoutMs);
      return kReadTimedOut;
    }
    sleepFor(kPollPause);
  }
  assembler.restart();
  return count;
}
