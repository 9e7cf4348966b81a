#include "tests/integration/library_workers.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>

#include "tests/harness/thread_end.h"

namespace nvk::test {
namespace {

struct Count {
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
};

Count& workers() {
  static Count& count = *new Count;
  return count;
}

void countOut() {
  Count& count = workers();
  const std::lock_guard lock{count.mutex};
  --count.running;
  count.changed.notify_all();
}

using WorkerEnd = ThreadEnd<countOut>;

struct Start {
  void* (*body)(void*);
  void* argument;
};

void* runCounted(void* handedOver) {
  const Start start = *std::unique_ptr<Start>{static_cast<Start*>(handedOver)};
  const bool countedOutLater = WorkerEnd::arm();
  void* const result = start.body(start.argument);
  if (!countedOutLater) countOut();
  return result;
}

}  // namespace

bool awaitLibraryWorkers(std::chrono::milliseconds limit) {
  Count& count = workers();
  std::unique_lock lock{count.mutex};
  return count.changed.wait_for(lock, limit, [&] { return count.running == 0; });
}

}  // namespace nvk::test

extern "C" __attribute__((visibility("default"))) int pthread_create(
    pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*),
    void* argument) noexcept {
  using namespace nvk::test;
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));

  // The library's workers are detached; the test's own threads and libcurl's are joined.
  int detached = PTHREAD_CREATE_JOINABLE;
  if (attributes != nullptr) pthread_attr_getdetachstate(attributes, &detached);
  if (detached != PTHREAD_CREATE_DETACHED) return create(thread, attributes, body, argument);

  auto* const start = new (std::nothrow) Start{body, argument};
  if (start == nullptr) return EAGAIN;
  WorkerEnd::key();
  {
    const std::lock_guard lock{workers().mutex};
    ++workers().running;
  }
  const int error = create(thread, attributes, runCounted, start);
  if (error != 0) {
    delete start;
    countOut();
  }
  return error;
}
