#include "link/unasked.h"

#include "link/flags.h"
#include "link/notices.h"
#include "link/pin_inbox.h"
#include "link/pushed_inbox.h"
#include "link/read_ending.h"
#include "link/round_trip.h"
#include "norvik/emv.h"

namespace nvk {
namespace {

bool dropsDisplay(int flags) { return (flags & NVK_READ_DROP_DISPLAY) != 0; }

/// Hands each prompt of the chip kernel at the start of the frame to the chip callback, and returns
/// what follows them in the same reports. On the auto-poll thread no chip sale waits for a prompt.
Bytes passPrompts(Bytes frame, int flags) {
  const bool delivers = !dropsDisplay(flags) && (flags & kAutoPollRead) == 0;
  Bytes rest = frame;
  for (ZrgFrame prompt{rest}; prompt.is(kEmvDisplayRequest); prompt = ZrgFrame{rest}) {
    const Bytes request = prompt.announcedBytes();
    if (delivers) parserEMVCallback(request.data(), lengthOf(request), 0);
    rest = slice(rest, request.size());
  }
  return rest;
}

/// Sends on its way what a reader sent behind a whole ZRG frame in the same reports: the read that
/// waited for that frame waits for nothing more.
void passWhatFollows(ZrgFrame frame, int flags) {
  if (!frame.hasMagic() || !frame.isComplete()) return;
  const Bytes rest = slice(frame.bytes(), frame.announcedBytes().size());
  if (!withoutPadding(rest).empty()) meetFrame(rest, flags | kAwaitsNothing);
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
  constexpr Met kDispatched{};
  if (keepPinFrame(bytes, highByte(flags))) return kDispatched;
  // Whichever read meets it, nothing of an ended read reaches anyone.
  if (isLeftByEndedRead(bytes)) return kDispatched;
  if (frame.is(kEmvDisplayRequest)) {
    // What follows the prompts goes where it would alone: it may be the reply, or a card.
    const Bytes rest = passPrompts(bytes, flags);
    if (withoutPadding(rest).empty()) return kDispatched;
    const Met behind = meetFrame(rest, flags);
    if (!behind.isOwn()) return kDispatched;
    return {*behind.ownFrom + (bytes.size() - rest.size())};
  }
  if (const Notice* notice = noticeOf(frame)) {
    if (!notice->isDisplay || !dropsDisplay(flags)) notice->deliver(frame);
    return kDispatched;
  }
  if (frame.is(kPinResult) && (flags & NVK_READ_DROP_PIN_RESULTS) != 0) return kDispatched;
  if (isAwaitedReply(frame, flags)) {
    passWhatFollows(frame, flags);
    return {0};
  }
  if (!keepPushedFrame(bytes)) logDroppedFrame(bytes);
  return kDispatched;
}

}  // namespace nvk
