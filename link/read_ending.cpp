#include "link/read_ending.h"

#include <mutex>

#include "link/frames.h"
#include "link/notices.h"
#include "link/poslog.h"
#include "link/pushed_inbox.h"
#include "support/shared.h"

namespace nvk {
namespace {

// The commands under which a read's frames come: a card read's start, progress and result, a chip
// transaction's result, and the chip kernel's requests for the cardholder.
constexpr uint8_t kCardReadCommand = 0x02;
constexpr uint8_t kChipCommand = 0x60;
constexpr uint8_t kKernelRequestCommand = 0x61;
constexpr uint8_t kFirstKernelRequest = 0x01;  ///< A prompt.
constexpr uint8_t kLastKernelRequest = 0x04;   ///< A PIN notice.

/// A command whose reply read takes any frame.
constexpr uint8_t kAnyReply = 0x00;

/// No ending is answered later than this: its stop is given a command's wait, and a pause.
constexpr Millis kLongestEnding = 5s;

struct Mark {
  int live = 0;  ///< Endings under way.
  Instant windowEnd = Instant::min();
  bool settled = true;  ///< A read has found nothing since the window ended.

  bool stands(Instant time) const { return live > 0 || time < windowEnd || !settled; }
  bool holdsReplies(Instant time) const { return live > 0 || time < windowEnd; }
};

Shared<Mark>& mark() {
  static auto& shared = *new Shared<Mark>;
  return shared;
}

/// Whether any mark may stand; spares each read the lock when none does.
std::atomic<bool> marked;

/// The endings under way on this thread, which its own commands do not wait for.
thread_local int ownEndings;

bool isOfReadKind(Bytes bytes) {
  const ZrgFrame frame{bytes};
  if (isDeviceMessage(bytes) || isUxaCardEvent(bytes)) return true;
  if (!frame.hasMagic()) return false;
  switch (frame.command()) {
    case kCardReadCommand:
    case kChipCommand: return true;
    case kKernelRequestCommand:
      return frame.status() >= kFirstKernelRequest && frame.status() <= kLastKernelRequest;
    default: return false;
  }
}

bool isAnsweredUnderRead(uint8_t command) {
  return command == kAnyReply || command == kCardReadCommand || command == kChipCommand ||
         command == kKernelRequestCommand;
}

}  // namespace

ReadEnding::ReadEnding() {
  ++ownEndings;
  mark().with([](Mark& state) {
    ++state.live;
    marked = true;
  });
  // Met during the read, they wait for the auto-poll thread; they are the ended read's.
  forgetPushedFrames(isOfReadKind);
}

void ReadEnding::end() {
  if (!std::exchange(live_, false)) return;
  --ownEndings;
  mark().with([](Mark& state) {
    --state.live;
    state.windowEnd = std::max(state.windowEnd, now() + kEndedReadWindow);
    state.settled = false;
  });
}

bool isLeftByEndedRead(Bytes frame) {
  if (!marked || !isOfReadKind(frame)) return false;
  const bool stands = mark().with([](const Mark& state) { return state.stands(now()); });
  if (stands) NVK_LOG("A frame that an ended read sent was dropped\n");
  return stands;
}

void noteNothingWaits() {
  if (!marked) return;
  mark().with([](Mark& state) {
    if (state.live > 0 || now() < state.windowEnd) return;
    state.settled = true;
    marked = false;
  });
}

void awaitEndOfReadWindow(uint8_t command) {
  if (isAnsweredUnderRead(command)) awaitEndOfUxaReadWindow();
}

void awaitEndOfUxaReadWindow() {
  if (!marked || ownEndings > 0) return;
  sleepUntil(kLongestEnding, [] {
    return !mark().with([](const Mark& state) { return state.holdsReplies(now()); });
  });
}

}  // namespace nvk
