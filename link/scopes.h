// What an operation holds while it uses the link. Each scope undoes itself on every way out, and
// those that can be moved are handed to the worker that takes the operation over.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "norvik/protocol.h"
#include "support/clock.h"
#include "support/fair_lock.h"
#include "support/flag.h"

namespace nvk {

/// The current reader; null when none is selected.
inline std::atomic<UsbSlot*> s_husb;

/// The command lock: one write and the read of its reply, or one read, at a time.
inline FairLock mutex_m;

/// Holds mutex_m. Where this thread holds it already, it does nothing.
class [[nodiscard]] LinkLock {
 public:
  LinkLock() : nested_(mutex_m.heldByThisThread()) {
    if (!nested_) mutex_m.lock();
  }
  LinkLock(const LinkLock&) = delete;
  ~LinkLock() {
    if (!nested_) mutex_m.unlock();
  }

  /// False where this thread held the link already, as a callback that runs during a read does:
  /// the link is that read's, and no command may use it (ZrgOptions::linkHeld).
  bool isOwn() const { return !nested_; }

 private:
  bool nested_;
};

// ---- The auto-poll thread, as far as the link must know it.

inline Flag isPolling;                      ///< It is inside a read.
inline std::atomic<bool> isThreadRunnning;  ///< It exists.
inline std::atomic<bool> killThread;        ///< It is to end.
inline std::atomic<std::thread::id> threadAutoPoll;

/// Whether the caller is to create the thread, which counts as running from here on. There is never
/// more than one: a thread that was told to end and has not yet is told to go on instead.
[[nodiscard]] bool claimAutoPollThread();

/// Takes back a claim that no thread came of.
void withdrawAutoPollClaim();

/// Tells the auto-poll thread to end and waits until it has. It does not wait where that would be
/// for the caller itself, nor more than seconds for a callback of the application.
void stopAutoPollThread();

/// For the thread itself: whether it is to end. If so, it no longer counts as running.
[[nodiscard]] bool acceptAutoPollStop();

/// Whether the auto-poll thread must stay off the link.
bool isCommandRunning();

/// Whether an operation that holds a PollerHandOff may still read from the link.
bool isReplyAwaited();

/// Keeps the auto-poll thread off the link. Hand-offs are counted, so one that ends does not let
/// the poller in on another.
class [[nodiscard]] PollerHandOff {
 public:
  /// Waits until the poller has left its read or, as the cancels do, for `delay` instead. Until a
  /// hand-off with a delay ends, the commands of its thread are meant for the link on which the
  /// pause began: once that reader has been removed or the link closed, they are not sent (see
  /// isLinkReplaced()), since the reader that is open by then has nothing of theirs to answer.
  explicit PollerHandOff(Millis delay = 0ms);
  PollerHandOff(PollerHandOff&& other) noexcept;
  ~PollerHandOff() { end(); }

  void end() { release(false); }

  /// Ends, but leaves the poller aside until the next hand-off has ended: frames are still to come.
  void endAfterNextCommand() { release(true); }

  /// Keeps the poller aside, but no longer a PIN entry. For a holder that is about to call the
  /// application, which may wait for such an entry.
  void endReading();

 private:
  void release(bool lingering);

  bool held_ = true;
  bool reads_ = true;
  bool keepsLink_ = false;  ///< It holds its thread's commands to the link of its pause.
};

/// Whether the commands of this thread are meant for a link that is gone: one that was open when a
/// hand-off with a delay began on it, and has been lost since, even though another is open now.
bool isLinkReplaced();

/// Changes the current reader's reply timeout, and puts the default back unless it has been set
/// again since. For a single exchange, its `timeout` option is simpler.
class [[nodiscard]] ReadTimeoutScope {
 public:
  explicit ReadTimeoutScope(Millis timeout);
  ReadTimeoutScope(ReadTimeoutScope&& other) noexcept
      : slot_(std::exchange(other.slot_, nullptr)), setting_(other.setting_) {}
  ~ReadTimeoutScope() { end(); }

  void end();

 private:
  UsbSlot* slot_;
  uint64_t setting_ = 0;
};

/// Marks the link as going down while it lasts, which ends every reply wait.
class [[nodiscard]] LinkClosing {
 public:
  LinkClosing();
  LinkClosing(const LinkClosing&) = delete;
  ~LinkClosing();

  /// Runs `stop` with the link usable on this thread alone: the close tells the reader to stop the
  /// work that it ended, while every other thread's wait stays ended and its commands refused.
  void letOwnStopThrough(const std::function<void()>& stop) const;
};

/// Lets a close finish that another thread has begun, as the auto-poll thread does after a crash.
void awaitClose();

/// Marks the reader as removed, until one is open again.
void noteRemoval();

/// The application's close cuts short a card read, or its cancel: the next cancel of interrupted
/// work (hotplug_cancelTransactions) tells the reader to stop it, as after a removal.
void noteCloseOfCardRead();

/// The same for a chip transaction, which its listening thread notes as it ends at the close.
void noteCloseOfChipTransaction();

/// Notes that the link is open again.
void noteOpening();

/// Marks the close and the opening of the link that it covers as those of a plug event.
class [[nodiscard]] PlugEvent {
 public:
  PlugEvent();
  PlugEvent(const PlugEvent&) = delete;
  ~PlugEvent();
};

/// Whether a close has begun or the reader is unplugged.
bool isLinkGoingDown();

/// Tells a worker that the link it was started on is gone, even when another is open by now.
/// Construct it in the start, not in the worker.
class LinkWatch {
 public:
  LinkWatch();

  bool wasUnplugged() const;

  /// Unplugged or closed.
  bool isLost() const;

  /// Closed or opened otherwise than by a plug event. A worker may outlive a removal and be
  /// cancelled by the arrival, but the application's own close or opening is the end of it.
  bool wasReset() const;

 private:
  uint32_t removals_;
  uint32_t closes_;
  uint32_t resets_;
};

/// Tells a chip transaction that it has been cancelled, even when the cancel is over by now.
class CancelWatch {
 public:
  CancelWatch();

  /// Whether a cancel has been under way at any time since the construction.
  bool sawCancel() const;

 private:
  Flag::Raising lastCancel_;
  bool wasUnderWay_;
};

}  // namespace nvk
