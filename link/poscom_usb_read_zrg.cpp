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

/// Whether the reports that ended a frame began in its middle: its beginning went to an earlier
/// read that gave it up. An EJK reader marks no beginning.
bool dropsTail(const FrameAssembler& assembler) {
  if (!assembler.beganMidFrame() || currentReaderIs(kEjkReaders)) return false;
  NVK_LOG("The end of a frame whose beginning was given up was dropped\n");
  return true;
}

/// Places the frames of reports that ended one. Returns the read's result when they hold its own
/// frame, which is then all that the caller gets; nothing when the read goes on.
std::optional<int> placeFrames(FrameAssembler& assembler, UsbSlot& slot, int flags, int count) {
  if (dropsTail(assembler)) return std::nullopt;  // Nothing of it is anyone's.
  const Met met = meetFrame(assembler.frame(), flags);
  if (met.isOwn()) {
    if (!assembler.fits()) return kTransportError;
    if (met.heldBackFrom) assembler.holdBack(slot, *met.heldBackFrom);
    assembler.keepOnly(*met.ownFrom, met.ownSize);
    return count;
  }
  if (!met.ownBrokeOff) return std::nullopt;
  // A reply that is not whole is none; when it did not fit, the length says how long it was.
  if (assembler.fits()) assembler.restart();
  return kTransportError;
}

/// How the current reader marks the end of a frame in the reports that the auto-poll thread reads.
enum class FrameEnds { kByZrgMarker, kByUxaMarker, kWithTheTime };

FrameEnds howFramesEnd() {
  if (readsZrgReports()) return FrameEnds::kByZrgMarker;
  // An EJK reader marks none: its frame ends with the time.
  return currentReaderIs(kEjkReaders) ? FrameEnds::kWithTheTime : FrameEnds::kByUxaMarker;
}

bool endsFrame(const FrameAssembler& assembler, FrameEnds ends) {
  return ends == FrameEnds::kByUxaMarker ? assembler.endsUxaFrame() : assembler.endsZrgFrame();
}

/// Keeps the first frame of reports that ended one, and leaves what follows it for the next read:
/// the auto-poll thread takes one frame at a time. False when the frame is not the read's.
bool keepFirstFrame(FrameAssembler& assembler, UsbSlot& slot, FrameEnds ends) {
  if (ends == FrameEnds::kByZrgMarker && dropsTail(assembler)) return false;
  const FirstFrame first = firstFrameOf(assembler.frame());
  const size_t size = first.bytes.size();
  if (!first.isWhole) {
    NVK_LOG("A frame that broke off inside its reports was dropped: %zu bytes\n", size);
    return false;
  }
  if (size < withoutPadding(assembler.frame()).size()) assembler.holdBack(slot, size);
  if (keepPinFrame(first.bytes)) return false;
  assembler.keepOnly(0, size);
  return true;
}

int endAtTimeout(FrameAssembler& assembler, int timeoutMs, FrameEnds ends) {
  if (!isPolling) logTimeout(assembler, timeoutMs);
  // A frame that its time cut off is no frame, and nor is its end when that comes.
  if (ends != FrameEnds::kWithTheTime) assembler.restart();
  return kReadTimedOut;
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
    const int count = assembler.next(*slot, slice);
    if (assembler.hasOverflowed()) {
      assembler.restart();
      return kTransportError;
    }
    if (count > 0) NVK_LOG("buf[0] = 0x%02x\n", assembler.marker());

    if (count > 0 && assembler.endsZrgFrame()) {
      if (const std::optional<int> result = placeFrames(assembler, *slot, flags, count)) {
        return *result;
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

  const FrameEnds ends = howFramesEnd();
  CommandWait commandWait;
  const auto mustGiveWay = [&] {
    return killThread || !isUsable(slot) || commandWait.isOwed(assembler);
  };
  int count = 0;
  while (!mustGiveWay()) {
    count = assembler.next(*slot, std::min(Millis{timeoutMs}, kPollSlice));
    if (mustGiveWay()) break;

    if (count > 0 && endsFrame(assembler, ends) && assembler.fits()) {
      if (keepFirstFrame(assembler, *slot, ends)) return count;
      assembler.restart();
      // A pad that sends one frame after another does not hold the read past its time.
      if (latest.passed()) return kReadTimedOut;
    }
    if (!assembler.fits()) {
      NVK_LOG("read too long\n");
      return count;
    }
    if (count <= 0 && assembler.hasTimedOut()) return endAtTimeout(assembler, timeoutMs, ends);
    sleepFor(kPollPause);
  }
  assembler.restart();
  return count;
}
