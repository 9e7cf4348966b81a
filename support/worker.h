// The library's detached threads.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace nvk {

/// The stack size, in bytes, that the application asked for.
inline std::atomic<int> sdkThreadSize{8 * 1024 * 1024};

/// What a worker gets at least: its own card record, and a copy for each by-value call.
constexpr size_t kLeastWorkerStack = 6 * 1024 * 1024;

class Job {
 public:
  virtual ~Job() = default;
  virtual void run() = 0;
};

[[nodiscard]] int startJob(std::unique_ptr<Job> job);

/// Runs `body` on a detached thread. Returns 0, or the system's error number.
///
/// `body` is destroyed when it has run, or here when there is no thread to run it, so the scopes
/// that were moved into it are undone either way.
template <typename Body>
[[nodiscard]] int startWorker(Body body) {
  struct BodyJob final : Job {
    explicit BodyJob(Body&& moved) : work(std::move(moved)) {}
    void run() override { work(); }
    Body work;
  };
  std::unique_ptr<Job> job{new (std::nothrow) BodyJob{std::move(body)}};
  return job ? startJob(std::move(job)) : ENOMEM;
}

/// Tells the console that `operation` got `error` from startWorker().
void printWorkerFailure(const char* operation, int error);

}  // namespace nvk
