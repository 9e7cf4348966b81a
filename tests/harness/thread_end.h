// Acting on a thread's end, once the C library has run the destructors of its thread-specific data.
//
// libcrypto frees a thread's error queue and random generators there. A worker that a test counts
// as ended before could still be freeing them while the test exits, after libcrypto's exit handler
// has let them go, and the leak checker would find them lost.
#pragma once

#include <pthread.h>

#include <climits>
#include <cstdint>
#include <cstdlib>

namespace nvk::test {

/// Runs `kAction` on each thread that has called arm(), as it ends.
template <void (*kAction)()>
class ThreadEnd {
 public:
  /// Makes the key that it takes; call it before any thread can end.
  static pthread_key_t key() {
    static const pthread_key_t made = [] {
      pthread_key_t key{};
      if (pthread_key_create(&key, inRound) != 0) std::abort();
      return key;
    }();
    return made;
  }

  /// False when the action cannot wait for the end of the thread: then it is the caller's.
  static bool arm() { return pthread_setspecific(key(), reinterpret_cast<void*>(1)) == 0; }

 private:
  // The C library calls the destructors in rounds, for as long as any of them sets data again, so
  // this one sets its own again to come after all that settle within two rounds. It does not wait
  // for the last round, which the sanitizers keep for their own record of the thread.
  static void inRound(void* round) {
    constexpr uintptr_t kActingRound = PTHREAD_DESTRUCTOR_ITERATIONS - 1;
    const auto done = reinterpret_cast<uintptr_t>(round);
    if (done >= kActingRound ||
        pthread_setspecific(key(), reinterpret_cast<void*>(done + 1)) != 0) {
      kAction();
    }
  }
};

}  // namespace nvk::test
