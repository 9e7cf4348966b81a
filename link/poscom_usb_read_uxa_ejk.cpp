// Reading UXA and EJK replies.

#include <optional>

#include "link/flags.h"
#include "link/frame_assembler.h"
#include "link/notices.h"
#include "link/pin_inbox.h"
#include "link/read_ending.h"
#include "link/round_trip.h"

namespace nvk {
namespace {

constexpr Millis kSlice = 100ms;
constexpr Millis kPause = 10ms;

/// What a UXA read met in one set of reports: like meetFrame() for ZRG reads.
struct UxaMet {
  std::optional<size_t> replyFrom;
  size_t replySize = 0;
  std::optional<size_t> heldBackFrom;
};

/// Whether the frame goes elsewhere than to the read: a card event, the pad's frame during an
/// entry, or no UXA frame at all. `delivers` says whether to send it there.
bool isPlacedElsewhere(Bytes frame, bool delivers) {
  // Whichever read meets it, nothing of an ended read reaches anyone.
  if (isUxaCardEvent(frame) && delivers && isLeftByEndedRead(frame)) return true;
  if (isUxaCardEvent(frame)) return !delivers || deliverUxaCardEvent(frame);
  if (byteAt(frame, 0) != kStx) {
    if (delivers) logDroppedFrame(frame);
    return true;
  }
  return delivers && keepPinFrame(frame);
}

UxaMet meetUxaFrames(Bytes assembled) {
  UxaMet met;
  // Nothing is stored when the caller's buffer is smaller than one piece.
  if (assembled.empty()) return {.replyFrom = 0, .replySize = 0, .heldBackFrom = {}};
  forEachFrame(assembled, [&met](const FirstFrame& first, size_t at) {
    if (met.replyFrom) {
      if (!isPlacedElsewhere(first.bytes, false)) {
        met.heldBackFrom = at;
        return false;
      }
      isPlacedElsewhere(first.bytes, true);
      return true;
    }
    if (!isPlacedElsewhere(first.bytes, true)) {
      met.replyFrom = at;
      met.replySize = first.bytes.size();
    }
    return true;
  });
  return met;
}

/// The read's result when the reports that ended a frame hold the reply, which is then all that
/// the caller gets; nothing when the read goes on.
std::optional<int> takeReply(FrameAssembler& assembler, UsbSlot& slot, int count) {
  const UxaMet met = meetUxaFrames(assembler.frame());
  if (!met.replyFrom) return std::nullopt;
  if (!assembler.fits()) return 0;
  if (met.heldBackFrom) assembler.holdBack(slot, *met.heldBackFrom);
  assembler.keepOnly(*met.replyFrom, met.replySize);
  return count;
}

/// Reads until a frame is a reply. `walks`: the read knows the UXA framing, and finds each frame
/// of a report; else it takes whatever completes as the reply.
int readReply(UsbSlot* slot, OutBuffer out, Millis timeout, bool walks, int flags = 0) {
  if (!out.valid()) return 0;
  FrameAssembler assembler{out, timeout};

  while (isUsable(slot) && !isEndedByCancel(flags)) {
    const int count = assembler.next(*slot, std::min(timeout, kSlice));
    if (count > 0) NVK_LOG("buf[0] = 0x%02x\n", assembler.marker());
    if (assembler.hasOverflowed()) break;

    if (count > 0 && assembler.endsUxaFrame()) {
      if (!walks) return assembler.fits() ? count : 0;
      if (const std::optional<int> result = takeReply(assembler, *slot, count)) return *result;
      assembler.restart();
    }
    if (assembler.hasTimedOut()) break;
    assembler.pauseBeforeNextRead(kPause, count > 0);
  }
  assembler.restart();
  return 0;
}

}  // namespace

int readUxaReply(UsbSlot* slot, OutBuffer out, Millis timeout, int flags) {
  return readReply(slot, out, timeout, true, flags);
}

}  // namespace nvk

using namespace nvk;

int ReadUXAUsb(UsbSlot* slot, uint8_t* out, int* outLen, int timeoutMs) {
  return readUxaReply(slot, {out, outLen}, Millis{timeoutMs}, 0);
}

int ReadEJKUsb(UsbSlot* slot, uint8_t* out, int* outLen, int timeoutMs) {
  return readReply(slot, {out, outLen}, Millis{timeoutMs}, false);
}
