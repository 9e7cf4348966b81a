// The last event of a PIN entry that a removal may have ended. The entry's thread gives it, or the
// arrival after the removal, which cancels the entry on the pad that came: never both, never
// neither.
#pragma once

#include <atomic>
#include <cstdint>

namespace nvk {

/// The latest entry's last event. The entry's thread and an arrival each come here once for it,
/// and the event is the second one's to give: an arrival that comes before the thread has given
/// up leaves it to the thread, and a thread that a removal has cut off leaves it to the arrival.
class LastPinEvent {
 public:
  /// For a start whose prompt the pad has taken: that entry's number. Its event is owed from here.
  uint32_t open();

  /// For the thread of entry `entry` at its last event, or for its start when it has no thread:
  /// whether it gives that event. False once a removal has cut it off (`cutOff`) before an arrival
  /// came, as the event is the arrival's then; also false when the event is no longer owed.
  bool takeForEntry(uint32_t entry, bool cutOff);

  /// For an arrival, once its cancel is over: whether it gives the latest entry's event, which that
  /// entry's thread has left to it. Where the thread has still to come, the event stays its own.
  bool takeForArrival();

  /// For the application's close, which ends the latest entry without an event: neither its thread
  /// nor a later arrival gives one, and its pad no longer counts as showing the prompt.
  void endAtClose();

  /// Whether the latest entry's event has yet to be given: its pad may still show the prompt.
  bool isOwed() const { return stateOf(word_) != State::kGiven; }

  /// The latest entry's number; 0 before the first.
  uint32_t latest() const { return entryOf(word_); }

  /// Whether the latest entry's thread has left its event to an arrival.
  bool isLeftToArrival() const { return stateOf(word_) == State::kLeftToArrival; }

 private:
  enum class State : uint8_t { kGiven, kOwed, kLeftToArrival, kArrivalCame };

  static uint64_t wordOf(uint32_t entry, State state) {
    return uint64_t{entry} << 8 | static_cast<uint8_t>(state);
  }
  static uint32_t entryOf(uint64_t word) { return static_cast<uint32_t>(word >> 8); }
  static State stateOf(uint64_t word) { return static_cast<State>(word & 0xFF); }

  std::atomic<uint64_t> word_{wordOf(0, State::kGiven)};
};

inline LastPinEvent lastPinEvent;

}  // namespace nvk
