/*
 * Gives the library and its tests a clock that jumps instead of running. Threads park in wait()
 * until their word is announced or their deadline comes. When the last counted thread parks, time
 * moves to the earliest deadline and wakes the threads due then. The pthread_create wrapper counts
 * detached threads in, and CountedEnd counts them out as they end.
 */
#include "tests/harness/virtual_clock.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "tests/harness/thread_end.h"

namespace nvk {
namespace {

/// How long the clock waits, in real time, for a thread that neither works nor tells it so.
constexpr Millis kStall = 1s;

// True from the start for the main thread alone, whose thread id equals the process id; it is the
// 1 that working_ begins with. runCounted() sets it for workers.
thread_local bool isCounted = gettid() == getpid();

class VirtualClock {
 public:
  Instant now() const { return now_.load(std::memory_order_relaxed); }

  void wait(const std::atomic<uint32_t>* word, uint32_t seen, Instant deadline) {
    std::unique_lock lock{mutex_};
    // Checked under the mutex that announce() takes, so a change made and announced just before
    // this call is not slept through.
    if ((word != nullptr && *word != seen) || deadline <= now()) return;

    Waiter self{word, deadline, isCounted};
    waiters_.push_back(&self);
    // May wake this very thread, if it was the last one working and its deadline is the earliest.
    // The loop is then skipped.
    if (self.counted) stopWorking();
    while (!self.woken) {
      const Instant before = now();
      const bool stalled = !self.signal.wait_for(lock, kStall, [&] { return self.woken; });
      // Moves on only if the clock stood still for the whole real second, so that several stalled
      // waiters do not each add a second for the same stall.
      if (stalled && now() == before) advanceTo(before + kStall);
    }
  }

  void announce(const std::atomic<uint32_t>& word) {
    const std::lock_guard lock{mutex_};
    wakeIf([&](const Waiter& waiter) { return waiter.word == &word; });
  }

  void threadBegins() {
    const std::lock_guard lock{mutex_};
    ++workers;
    ++working_;
  }

  void threadEnds() {
    const std::lock_guard lock{mutex_};
    --workers;
    // Waiters on `workers` are woken before this thread stops counting as working. They then count
    // themselves, and time does not leap past them.
    wakeIf([&](const Waiter& waiter) { return waiter.word == &workers; });
    stopWorking();
  }

  std::atomic<uint32_t> workers{0};
  std::atomic<WallTime> wallAtZero{std::chrono::system_clock::now()};

 private:
  struct Waiter {
    const std::atomic<uint32_t>* word;
    Instant deadline;
    bool counted;
    bool woken = false;
    std::condition_variable signal = {};
  };

  void stopWorking() {
    // With two threads at work, the first to park leaves 1 and time stands; the second leaves 0
    // and time jumps. A deadline of Instant::max() is no time to jump to.
    if (--working_ > 0 || waiters_.empty()) return;
    const Instant next = std::ranges::min(waiters_, {}, &Waiter::deadline)->deadline;
    if (next != Instant::max()) advanceTo(next);
  }

  void advanceTo(Instant time) {
    now_.store(time, std::memory_order_relaxed);
    wakeIf([&](const Waiter& waiter) { return waiter.deadline <= time; });
  }

  void wakeIf(auto isDue) {
    std::erase_if(waiters_, [&](Waiter* waiter) {
      if (!isDue(*waiter)) return false;
      waiter->woken = true;
      // The waker counts the thread as working on its behalf. Otherwise the clock could jump again
      // before the woken thread gets to run.
      if (waiter->counted) ++working_;
      waiter->signal.notify_one();
      return true;
    });
  }

  std::mutex mutex_;
  std::vector<Waiter*> waiters_;
  int working_ = 1;
  std::atomic<Instant> now_{};
};

VirtualClock& theClock() {
  // Never destroyed, as detached threads may still use the clock while the process exits.
  static VirtualClock& clock = *new VirtualClock;
  return clock;
}

std::atomic<int> goodCreations;
std::atomic<int> failingCreations;

struct ThreadStart {
  void* (*body)(void*);
  void* argument;
};

void countOut() { theClock().threadEnds(); }

/// A thread counts as ended once its thread-specific data are freed.
using CountedEnd = test::ThreadEnd<countOut>;

void* runCounted(void* handedOver) {
  // Takes over the ThreadStart and frees it before the body runs.
  const ThreadStart start = *std::unique_ptr<ThreadStart>{static_cast<ThreadStart*>(handedOver)};
  isCounted = true;
  const bool countedOutLater = CountedEnd::arm();
  void* const result = start.body(start.argument);
  if (!countedOutLater) countOut();
  return result;
}

}  // namespace

Instant now() { return theClock().now(); }

WallTime wallClock() { return theClock().wallAtZero.load() + now().time_since_epoch(); }

void sleepFor(Millis duration) { theClock().wait(nullptr, 0, now() + duration); }

void awaitChange(const std::atomic<uint32_t>& word, uint32_t seen, Instant deadline) {
  theClock().wait(&word, seen, deadline);
}

void announceChange(const std::atomic<uint32_t>& word) { theClock().announce(word); }

// Stores the offset that wallClock() adds back: set at 5 s of virtual time, it is the given time
// less 5 s.
void test::setWallClock(WallTime time) { theClock().wallAtZero = time - now().time_since_epoch(); }

bool test::awaitWorkers(Millis limit) {
  const Instant deadline = now() + limit;
  const std::atomic<uint32_t>& workers = theClock().workers;
  // Each worker that ends changes the count and wakes this loop, which looks again until none is
  // left or the limit has passed.
  for (uint32_t count = workers; count != 0 && now() < deadline; count = workers) {
    awaitChange(workers, count, deadline);
  }
  return workers == 0;
}

void test::failThreadCreation(int count, int good) {
  goodCreations = good;
  failingCreations = count;
}

}  // namespace nvk

// The linker's --wrap sends the library's calls of pthread_create here.
extern "C" {
decltype(pthread_create) __real_pthread_create, __wrap_pthread_create;
}

int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*),
                          void* argument) noexcept {
  using namespace nvk;
  // After failThreadCreation(1, 2), two creations go through, the third gets EAGAIN and later ones
  // succeed again.
  if (failingCreations > 0 && goodCreations-- <= 0) {
    --failingCreations;
    return EAGAIN;
  }
  // libFuzzer has threads of its own, which it joins; the library's are detached.
  int detached = PTHREAD_CREATE_JOINABLE;
  if (attributes != nullptr) pthread_attr_getdetachstate(attributes, &detached);
  if (detached != PTHREAD_CREATE_DETACHED) {
    return __real_pthread_create(thread, attributes, body, argument);
  }

  CountedEnd::key();
  // Counted before the thread exists, so that the clock cannot jump between its creation and its
  // first step. A failed creation takes the count back below.
  theClock().threadBegins();
  auto* const start = new ThreadStart{body, argument};
  const int error = __real_pthread_create(thread, attributes, runCounted, start);
  if (error != 0) {
    delete start;
    theClock().threadEnds();
  }
  return error;
}
