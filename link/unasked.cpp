#include "link/unasked.h"

#include "link/flags.h"
#include "link/frame_walk.h"
#include "link/notices.h"
#include "link/pin_inbox.h"
#include "link/poslog.h"
#include "link/pushed_inbox.h"
#include "link/round_trip.h"
#include "norvik/emv.h"

namespace nvk {
namespace {

bool dropsDisplay(int flags) { return (flags & NVK_READ_DROP_DISPLAY) != 0; }
bool dropsPinResults(int flags) { return (flags & NVK_READ_DROP_PIN_RESULTS) != 0; }

bool isAwaitedReply(ZrgFrame frame, int flags) {
  if ((flags & kAwaitsNothing) != 0) return false;
  const bool isZrg = frame.hasMagic() || frame.hasProtocol3Magic();
  // A pad behind the reader answers in UXA frames; a card that the reader pushes is in ZRG ones.
  if ((flags & kAwaitsUxaFrame) != 0) return !isZrg;
  const uint8_t command = highByte(flags);
  if ((flags & kFurtherFrame) != 0) {
    return !isPushedFrame(frame.bytes()) || (frame.hasMagic() && frame.command() == command);
  }
  if (command == 0 || frame.is(kPinResult)) return true;
  const uint8_t first = byteAt(frame.bytes(), 0);
  if ((flags & kTakesAckOrNak) != 0 && (first == kAck || first == kNak)) return true;
  return isZrg && frame.command() == command;
}

/// Whether the read would take the frame for its own; asked of what follows its own frame.
bool couldBeOwn(ZrgFrame frame, int flags) {
  const bool isPlacedElsewhere = frame.is(kEmvDisplayRequest) || noticeOf(frame) != nullptr ||
                                 (frame.is(kPinResult) && dropsPinResults(flags));
  return !isPlacedElsewhere && isAwaitedReply(frame, flags);
}

/// Sends one whole frame where it goes, and says whether it is the read's own.
bool place(ZrgFrame frame, int flags) {
  const Bytes bytes = frame.bytes();
  if (keepPinFrame(bytes, highByte(flags))) return false;
  if (frame.is(kEmvDisplayRequest)) {
    // On the auto-poll thread no chip sale waits for it: it only introduces what follows.
    if (!dropsDisplay(flags) && (flags & kAutoPollRead) == 0) {
      parserEMVCallback(bytes.data(), lengthOf(bytes), 0);
    }
    return false;
  }
  if (const Notice* notice = noticeOf(frame)) {
    if (!notice->isDisplay || !dropsDisplay(flags)) notice->deliver(frame);
    return false;
  }
  if (frame.is(kPinResult) && dropsPinResults(flags)) return false;
  if (isAwaitedReply(frame, flags)) return true;
  const bool isCancelledCard = (flags & kBehindCancelledRead) != 0 && isPushedCard(bytes);
  if (isCancelledCard || !keepPushedFrame(bytes)) logDroppedFrame(bytes);
  return false;
}

void logBrokenFrame(Bytes frame) {
  const ZrgFrame zrg{frame};
  NVK_LOG("A frame that broke off inside its reports was dropped: %zu bytes, command %02X\n",
          frame.size(), zrg.command());
}

}  // namespace

Met meetFrame(Bytes bytes, int flags) {
  Met met;
  forEachFrame(bytes, [&](const FirstFrame& first, size_t at) {
    const ZrgFrame frame{first.bytes};
    if (!first.isWhole) {
      if (!met.isOwn() && couldBeOwn(frame, flags)) met.ownBrokeOff = true;
      logBrokenFrame(first.bytes);
      return false;
    }
    if (!met.isOwn()) {
      if (place(frame, flags)) {
        met.ownFrom = at;
        met.ownSize = first.bytes.size();
      }
      return true;
    }
    // Behind its own frame the read waits for nothing more; but what it could take for its own is
    // the next read's, in order with all that follows.
    if (couldBeOwn(frame, flags)) {
      met.heldBackFrom = at;
      return false;
    }
    place(frame, flags | kAwaitsNothing);
    return true;
  });
  return met;
}

}  // namespace nvk
