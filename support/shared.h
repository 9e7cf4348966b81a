#pragma once

#include <mutex>
#include <utility>

namespace nvk {

/// A process-wide value that is too large to be atomic. It is never destroyed, so that a program
/// can exit while a detached worker still uses it.
template <typename T>
class Shared {
 public:
  constexpr Shared() : value_() {}
  constexpr explicit Shared(T initial) : value_(std::move(initial)) {}
  ~Shared() {}

  T load() const {
    const std::lock_guard lock{mutex_};
    return value_;
  }

  void store(T value) {
    const std::lock_guard lock{mutex_};
    value_ = std::move(value);
  }

  /// Runs `action` on the value under its lock. It must not wait or call the application.
  template <typename Action>
  auto with(Action action) {
    const std::lock_guard lock{mutex_};
    return action(value_);
  }

 private:
  mutable std::mutex mutex_;
  union {
    T value_;
  };
};

}  // namespace nvk
