#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace nvk {

/// A flag that says an operation is under way, and remembers which raising is the current one.
/// That lets a worker which is ending lower its own raising and no later operation's.
class Flag {
 public:
  using Raising = uint64_t;

  explicit operator bool() const { return (state_ & kRaised) != 0; }

  Raising raise() {
    Raising seen = state_;
    while (!state_.compare_exchange_weak(seen, following(seen))) {
    }
    return following(seen);
  }

  /// Lowers the flag, whoever raised it.
  void lower() { state_ &= ~kRaised; }

  /// Lowers the flag unless it has been raised again since.
  void lower(Raising raising) { state_.compare_exchange_strong(raising, raising & ~kRaised); }

  /// Whether the flag is still up from that raising.
  bool standsFrom(Raising raising) const { return state_ == raising; }

  /// The latest raising, whether or not it still stands.
  Raising lastRaising() const { return state_ | kRaised; }

 private:
  static constexpr uint64_t kRaised = 1;  // The other bits count the raisings.

  static constexpr Raising following(Raising state) { return (state | kRaised) + 2; }

  std::atomic<uint64_t> state_{0};
};

namespace detail {
/// The raising past which this thread is let while its holder's last act runs; see
/// FlagScope::endAfter().
struct PassedRaising {
  const Flag* flag = nullptr;
  Flag::Raising raising = 0;
};
inline thread_local PassedRaising passedRaising;
}  // namespace detail

/// Whether `flag` is up from a raising other than the one past which this thread is let.
inline bool closesToThisThread(const Flag& flag) {
  const detail::PassedRaising& passed = detail::passedRaising;
  return bool{flag} && !(passed.flag == &flag && flag.standsFrom(passed.raising));
}

/// Keeps a flag raised until it ends. A start moves it into the worker that it hands over to.
class [[nodiscard]] FlagScope {
 public:
  explicit FlagScope(Flag& flag) : flag_(&flag), raising_(flag.raise()) {}
  FlagScope(FlagScope&& other) noexcept
      : flag_(std::exchange(other.flag_, nullptr)), raising_(other.raising_) {}
  ~FlagScope() { end(); }

  /// False once anyone has lowered the flag or raised it anew: the operation is no longer wanted.
  bool stands() const { return flag_ != nullptr && flag_->standsFrom(raising_); }

  void end() {
    if (flag_ != nullptr) std::exchange(flag_, nullptr)->lower(raising_);
  }

  /// Runs `last`, the holder's last act, with this thread let past the flag as far as this raising
  /// goes, and then ends. What its callback starts on this thread passes; another thread stays out
  /// until it has returned.
  void endAfter(auto last) {
    if (flag_ == nullptr) return last();
    const detail::PassedRaising before =
        std::exchange(detail::passedRaising, {.flag = flag_, .raising = raising_});
    struct Restore {
      detail::PassedRaising before;
      ~Restore() { detail::passedRaising = before; }
    } const restore{before};
    last();
    end();
  }

 private:
  Flag* flag_;
  Flag::Raising raising_;
};

}  // namespace nvk
