#include "link/unasked.h"

#include "link/flags.h"
#include "link/notices.h"
#include "link/pin_inbox.h"
#include "link/pushed_inbox.h"
#include "link/round_trip.h"
#include "norvik/emv.h"

namespace nvk {
namespace {

bool dropsDisplay(int flags) { return (flags & NVK_READ_DROP_DISPLAY) != 0; }

/// Hands each prompt of the chip kernel at the start of the frame to the chip callback, and sends
/// what follows them in the same reports on its way: it answers nothing that a read waits for.
void deliverPrompts(Bytes frame, int flags) {
  Bytes rest = frame;
  for (ZrgFrame prompt{rest}; prompt.is(kEmvDisplayRequest); prompt = ZrgFrame{rest}) {
    const Bytes request = prompt.announcedBytes();
    if (!dropsDisplay(flags)) parserEMVCallback(request.data(), lengthOf(request), 0);
    rest = withoutPadding(slice(rest, request.size()));
  }
  if (!rest.empty()) meetFrame(rest, flags | kAwaitsNothing);
}

bool isAwaitedReply(ZrgFrame frame, int flags) {
  if ((flags & kAwaitsNothing) != 0) return false;
  const uint8_t command = highByte(flags);
  if ((flags & kFurtherFrame) != 0) {
    return !isPushedFrame(frame.bytes()) || (frame.hasMagic() && frame.command() == command);
  }
  if (command == 0 || frame.is(kPinResult)) return true;
  const uint8_t first = byteAt(frame.bytes(), 0);
  if ((flags & kTakesAckOrNak) != 0 && (first == kAck || first == kNak)) return true;
  return (frame.hasMagic() || frame.hasProtocol3Magic()) && frame.command() == command;
}

}  // namespace

Met meetFrame(Bytes bytes, int flags) {
  const ZrgFrame frame{bytes};
  if (keepPinFrame(bytes, highByte(flags))) return Met::kDispatched;
  // On the auto-poll thread no chip sale waits for a prompt, but a card may come behind it.
  if (frame.is(kEmvDisplayRequest) && (flags & kAutoPollRead) == 0) {
    deliverPrompts(bytes, flags);
    return Met::kDispatched;
  }
  if (const Notice* notice = noticeOf(frame)) {
    if (!notice->isDisplay || !dropsDisplay(flags)) notice->deliver(frame);
    return Met::kDispatched;
  }
  if (frame.is(kPinResult) && (flags & NVK_READ_DROP_PIN_RESULTS) != 0) return Met::kDispatched;
  if (isAwaitedReply(frame, flags)) return Met::kOwn;
  const bool isCancelledCard = (flags & kBehindCancelledRead) != 0 && isPushedCard(bytes);
  if (isCancelledCard || !keepPushedFrame(bytes)) logDroppedFrame(bytes);
  return Met::kDispatched;
}

}  // namespace nvk
