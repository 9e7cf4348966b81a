#include "link/last_pin_event.h"

namespace nvk {

uint32_t LastPinEvent::open() {
  uint64_t seen = word_;
  while (!word_.compare_exchange_weak(seen, wordOf(entryOf(seen) + 1, State::kOwed))) {
  }
  return entryOf(seen) + 1;
}

bool LastPinEvent::takeForEntry(uint32_t entry, bool cutOff) {
  uint64_t seen = word_;
  for (;;) {
    // A later entry has begun: this one's event no longer waits for an arrival.
    if (entryOf(seen) != entry) return !cutOff;
    const State state = stateOf(seen);
    if (state == State::kGiven || state == State::kLeftToArrival) return false;

    const State next = cutOff && state == State::kOwed ? State::kLeftToArrival : State::kGiven;
    if (word_.compare_exchange_weak(seen, wordOf(entry, next))) return next == State::kGiven;
  }
}

bool LastPinEvent::takeForArrival() {
  uint64_t seen = word_;
  for (;;) {
    const State state = stateOf(seen);
    if (state != State::kOwed && state != State::kLeftToArrival) return false;

    const State next = state == State::kOwed ? State::kArrivalCame : State::kGiven;
    if (word_.compare_exchange_weak(seen, wordOf(entryOf(seen), next)))
      return next == State::kGiven;
  }
}

void LastPinEvent::endAtClose() {
  uint64_t seen = word_;
  while (!word_.compare_exchange_weak(seen, wordOf(entryOf(seen), State::kGiven))) {
  }
}

}  // namespace nvk
