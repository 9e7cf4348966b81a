#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <thread>

#include "support/clock.h"

namespace nvk {

Instant now() { return std::chrono::steady_clock::now(); }

WallTime wallClock() { return std::chrono::system_clock::now(); }

void sleepFor(Millis duration) { std::this_thread::sleep_for(duration); }

void awaitChange(const std::atomic<uint32_t>& word, uint32_t seen, Instant deadline) {
  const auto sinceBoot = deadline.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<Seconds>(sinceBoot);
  const timespec limit{static_cast<time_t>(seconds.count()),
                       static_cast<long>((sinceBoot - seconds) / 1ns)};
  syscall(SYS_futex, &word, FUTEX_WAIT_BITSET_PRIVATE, seen,
          deadline == Instant::max() ? nullptr : &limit, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void announceChange(const std::atomic<uint32_t>& word) {
  syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, INT_MAX);
}

}  // namespace nvk
