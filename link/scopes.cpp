#include "link/scopes.h"

#include <mutex>
#include <optional>

#include "link/flags.h"
#include "link/last_pin_event.h"
#include "link/pushed_inbox.h"
#include "link/usb_slot.h"
#include "support/scope_exit.h"

namespace nvk {
namespace {

constexpr Millis kPollerWaitStep = 1ms;
constexpr Millis kLongestPollerStop = 5s;
constexpr Millis kLongestClose = 2 * kLongestPollerStop;

/// Makes one step of each change to isThreadRunnning and killThread.
std::mutex pollerState;

std::atomic<int> handOffs;
std::atomic<int> readingHandOffs;
std::atomic<bool> framesToCome;

std::atomic<int> closesUnderWay;
std::atomic<uint32_t> closesBegun;
std::atomic<int> plugEventsUnderWay;
std::atomic<uint32_t> resets;  ///< Closes and openings that no plug event made.
std::atomic<uint32_t> removals;

/// The link that this thread's commands are meant for, from the pause of a delayed hand-off on.
thread_local std::optional<LinkWatch> commandsLink;

/// This thread sends the stop of a close under way, for which the link stays usable.
thread_local bool sendsCloseStop;

void forgetPoller() {
  threadAutoPoll = std::thread::id{};
  isThreadRunnning = false;
  killThread = false;
  clearPushedFrames();  // Nobody is left to dispatch them.
}

}  // namespace

bool claimAutoPollThread() {
  const std::lock_guard lock{pollerState};
  if (s_husb == nullptr || isLinkGoingDown()) return false;
  killThread = false;
  return !isThreadRunnning.exchange(true);
}

void withdrawAutoPollClaim() {
  const std::lock_guard lock{pollerState};
  forgetPoller();
}

void stopAutoPollThread() {
  {
    const std::lock_guard lock{pollerState};
    killThread = isThreadRunnning.load();
  }
  if (threadAutoPoll == std::this_thread::get_id() || mutex_m.heldByThisThread()) return;
  sleepUntil(kLongestPollerStop, [] { return !killThread; });
}

bool acceptAutoPollStop() {
  const std::lock_guard lock{pollerState};
  if (!killThread) return false;
  forgetPoller();
  return true;
}

bool isReplyAwaited() { return readingHandOffs > 0; }

bool isCommandRunning() { return handOffs > 0 || framesToCome; }

PollerHandOff::PollerHandOff(Millis delay) {
  ++handOffs;
  ++readingHandOffs;
  if (delay > 0ms) {
    // Noted before the pause, in which a removal and an arrival can both come.
    keepsLink_ = !commandsLink.has_value();
    if (keepsLink_) commandsLink.emplace();
    sleepFor(delay);
  } else {
    waitForPolling();
  }
}

PollerHandOff::PollerHandOff(PollerHandOff&& other) noexcept
    : held_(std::exchange(other.held_, false)), reads_(std::exchange(other.reads_, false)) {
  // A hand-off is moved on the thread that made it, to a worker whose commands are its own.
  if (std::exchange(other.keepsLink_, false)) commandsLink.reset();
}

void PollerHandOff::endReading() {
  if (std::exchange(reads_, false)) --readingHandOffs;
}

void PollerHandOff::release(bool lingering) {
  endReading();
  if (std::exchange(keepsLink_, false)) commandsLink.reset();
  if (!std::exchange(held_, false)) return;
  framesToCome = lingering;
  --handOffs;
}

ReadTimeoutScope::ReadTimeoutScope(Millis timeout) : slot_(s_husb) {
  if (slot_ != nullptr) setting_ = slot_->timeout.set(timeout);
}

void ReadTimeoutScope::end() {
  if (slot_ == nullptr) return;
  std::exchange(slot_, nullptr)->timeout.replace(setting_, Millis{defaultTimeout.load()});
}

LinkClosing::LinkClosing() {
  ++closesUnderWay;
  ++closesBegun;
  if (plugEventsUnderWay > 0) return;
  ++resets;
  // What a removal left for the arrival to end is ended by the application's close instead.
  lastPinEvent.endAtClose();
  noteCloseOfCardRead();
}

LinkClosing::~LinkClosing() {
  framesToCome = false;
  --closesUnderWay;
}

void LinkClosing::letOwnStopThrough(const std::function<void()>& stop) const {
  sendsCloseStop = true;
  const ScopeExit done{[] { sendsCloseStop = false; }};
  stop();
}

void awaitClose() {
  // A close waits for the poller, so the poller must not wait for it.
  if (threadAutoPoll == std::this_thread::get_id()) return;
  sleepUntil(kLongestClose, [] { return closesUnderWay == 0; });
}

void noteRemoval() {
  unplugged = true;
  ++removals;
}

void noteOpening() {
  if (plugEventsUnderWay == 0) ++resets;
}

PlugEvent::PlugEvent() { ++plugEventsUnderWay; }

PlugEvent::~PlugEvent() { --plugEventsUnderWay; }

bool isLinkGoingDown() { return (closesUnderWay > 0 && !sendsCloseStop) || unplugged; }

bool isLinkReplaced() { return commandsLink && commandsLink->isLost(); }

LinkWatch::LinkWatch() : removals_(removals), closes_(closesBegun), resets_(resets) {}

bool LinkWatch::wasUnplugged() const { return unplugged || removals != removals_; }

bool LinkWatch::isLost() const {
  return isLinkGoingDown() || wasUnplugged() || closesBegun != closes_ || s_husb == nullptr;
}

bool LinkWatch::wasReset() const { return resets != resets_; }

CancelWatch::CancelWatch() : lastCancel_(isCancelCmd.lastRaising()), wasUnderWay_(isCancelCmd) {}

bool CancelWatch::sawCancel() const {
  return wasUnderWay_ || isCancelCmd.lastRaising() != lastCancel_;
}

}  // namespace nvk

void waitForPolling(void) {
  // The poller reads under mutex_m, so a thread that holds it has nobody to wait for.
  while (nvk::isPolling && !nvk::mutex_m.heldByThisThread()) nvk::sleepFor(nvk::kPollerWaitStep);
}
