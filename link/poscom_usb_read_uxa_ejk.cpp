// Reading UXA and EJK replies.

#include "link/flags.h"
#include "link/frame_assembler.h"
#include "link/notices.h"
#include "link/pin_inbox.h"
#include "link/round_trip.h"

namespace nvk {
namespace {

constexpr Millis kSlice = 100ms;
constexpr Millis kPause = 10ms;

/// Reads until a complete frame is one that `isReply` accepts.
int readReply(UsbSlot* slot, OutBuffer out, Millis timeout, bool (*isReply)(Bytes frame),
              int flags = 0) {
  if (!out.valid()) return 0;
  FrameAssembler assembler{out, timeout};

  while (isUsable(slot) && !isEndedByCancel(flags)) {
    const int count = assembler.read(*slot, std::min(timeout, kSlice));
    if (count > 0) NVK_LOG("buf[0] = 0x%02x\n", assembler.marker());
    if (assembler.hasOverflowed()) break;

    if (count > 0 && assembler.endsUxaFrame()) {
      if (isReply(assembler.frame())) return assembler.fits() ? count : 0;
      assembler.restart();
    }
    if (assembler.hasTimedOut()) break;
    assembler.pauseBeforeNextRead(kPause, count > 0);
  }
  assembler.restart();
  return 0;
}

bool isUxaReply(Bytes frame) {
  // Nothing is stored when the caller's buffer is smaller than one piece.
  return frame.empty() || (!deliverUxaCardEvent(frame) && frame[0] == kStx && !keepPinFrame(frame));
}

}  // namespace

int readUxaReply(UsbSlot* slot, OutBuffer out, Millis timeout, int flags) {
  return readReply(slot, out, timeout, isUxaReply, flags);
}

}  // namespace nvk

using namespace nvk;

int ReadUXAUsb(UsbSlot* slot, uint8_t* out, int* outLen, int timeoutMs) {
  return readUxaReply(slot, {out, outLen}, Millis{timeoutMs}, 0);
}

int ReadEJKUsb(UsbSlot* slot, uint8_t* out, int* outLen, int timeoutMs) {
  return readReply(slot, {out, outLen}, Millis{timeoutMs}, [](Bytes) { return true; });
}
