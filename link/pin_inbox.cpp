#include "link/pin_inbox.h"

#include <functional>

#include "link/exchange.h"
#include "link/frame_walk.h"
#include "support/scope_exit.h"
#include "support/shared.h"

namespace nvk {
namespace {

struct Contents {
  std::optional<uint8_t> zrgCommand = {};
  Payload frames = {};  ///< Each behind its length, the oldest first.

  bool hasRoom() const {
    return frames.size() + sizeof(uint16_t) + ReplyBytes::kCapacity <= Payload::kCapacity;
  }

  void add(Bytes frame) {
    if (hasRoom()) frames.be16(frame.size()).bytes(frame);
  }

  Received takeOldest() {
    if (frames.empty()) return {};
    Cursor cursor{frames};
    Received oldest{Received::Outcome::kFrame};
    oldest.bytes.append(cursor.take(cursor.be16()));
    frames = Payload{cursor.rest()};
    return oldest;
  }

  bool isFromPad(ZrgFrame frame, uint8_t awaited) const {
    if (zrgCommand) {
      return frame.hasMagic() && frame.command() != awaited &&
             (frame.command() == *zrgCommand || frame.is(kPinRequest) ||
              frame.is(kOtherPinRequest));
    }
    // Between a UXA command and its reply, only a key can be told from that reply.
    const std::optional<Bytes> data = uxaData(frame.bytes());
    const bool isKey = data && data->size() == 1 && data->front() != kAck && data->front() != kNak;
    return isKey || (data && awaited != 0);
  }
};

Flag isOpen;
Shared<Contents> contents;

/// The read under way is the entry's own.
std::atomic<bool> isOwnRead;

Flag& reopened(std::optional<uint8_t> zrgCommand) {
  isOpen.lower();
  contents.store({zrgCommand});
  return isOpen;
}

/// The caller holds mutex_m.
Received readForEntry(Millis timeout) {
  isOwnRead = true;
  const ScopeExit over{[] { isOwnRead = false; }};
  return readFrame(timeout);
}

}  // namespace

PinInbox::PinInbox(std::optional<uint8_t> zrgCommand) : open_(reopened(zrgCommand)) {}

Received PinInbox::next(Millis timeout) {
  const LinkLock lock;
  if (!open_.stands()) return {Received::Outcome::kInterrupted};

  const Received kept = contents.with(std::mem_fn(&Contents::takeOldest));
  const bool mayRead = kept.outcome != Received::Outcome::kFrame && !isReplyAwaited();
  return mayRead ? readForEntry(timeout) : kept;
}

void closePinInbox() { isOpen.lower(); }

void collectPinFrames(Millis patience) {
  if (!isOpen) return;
  const LinkLock lock;
  while (contents.with(std::mem_fn(&Contents::hasRoom))) {
    const Received waiting = readForEntry(std::exchange(patience, 0ms));
    if (waiting.outcome != Received::Outcome::kFrame) return;
    contents.with([&](Contents& inbox) { inbox.add(waiting.bytes); });
  }
}

bool keepPinFrame(Bytes frame, uint8_t awaited) {
  if (!isOpen || isOwnRead) return false;
  return contents.with([&](Contents& inbox) {
    const Bytes measured = withoutPadding(frame);
    if (!inbox.isFromPad(ZrgFrame{measured}, awaited)) return false;
    inbox.add(measured);
    return true;
  });
}

}  // namespace nvk
