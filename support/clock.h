// Every sleep, deadline and wait of the library goes through here. The tests link a clock of their
// own in place of system_clock.cpp, on which waiting takes no real time.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace nvk {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;
using Seconds = std::chrono::seconds;
using Instant = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

/// The monotonic clock, for deadlines.
Instant now();

/// The calendar clock, for dates and time stamps only: it can jump.
WallTime wallClock();

/// Returns at once for a duration that is not positive.
void sleepFor(Millis duration);

/// Blocks while `word` holds `seen`, until `deadline` at the latest. May return early.
void awaitChange(const std::atomic<uint32_t>& word, uint32_t seen,
                 Instant deadline = Instant::max());

/// Wakes the threads that await a change of `word`.
void announceChange(const std::atomic<uint32_t>& word);

/// A time limit, counted from its construction.
class Deadline {
 public:
  explicit Deadline(Millis limit) : start_(now()), limit_(limit) {}

  Millis elapsed() const { return std::chrono::duration_cast<Millis>(now() - start_); }
  bool passed() const { return elapsed() >= limit_; }
  Millis remaining() const { return std::max(limit_ - elapsed(), Millis{0}); }

 private:
  Instant start_;
  Millis limit_;
};

/// Sleeps until `done()` holds, which it asks every 10 ms, but for `limit` at most. Says whether it
/// came to hold.
bool sleepUntil(Millis limit, auto done) {
  const Deadline deadline{limit};
  while (!done()) {
    if (deadline.passed()) return false;
    sleepFor(std::min<Millis>(10ms, limit - deadline.elapsed()));
  }
  return true;
}

}  // namespace nvk
