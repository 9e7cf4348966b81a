#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "support/clock.h"

namespace nvk {

/// A non-recursive lock that is granted in the order it was asked for. A thread that takes it again
/// and again, as the readers do between their slices, cannot starve a cancel.
///
/// It is the only kind of lock that may be held across a sleep or a wait.
class FairLock {
 public:
  void lock() {
    const uint32_t ticket = next_++;
    for (uint32_t turn = serving_; turn != ticket; turn = serving_) awaitChange(serving_, turn);
    owner_.store(pthread_self(), std::memory_order_relaxed);
  }

  void unlock() {
    owner_.store({}, std::memory_order_relaxed);
    const uint32_t turn = ++serving_;
    if (turn != next_) announceChange(serving_);
  }

  bool heldByThisThread() const { return owner_.load(std::memory_order_relaxed) == pthread_self(); }

 private:
  std::atomic<uint32_t> next_{0};
  std::atomic<uint32_t> serving_{0};
  std::atomic<pthread_t> owner_{};
};

}  // namespace nvk
