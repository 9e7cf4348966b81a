#include "support/worker.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>

#include "support/console.h"
#include "support/guarded.h"

namespace nvk {
namespace {

void* runJob(void* argument) {
  const std::unique_ptr<Job> job{static_cast<Job*>(argument)};
  guarded([&] { job->run(); });
  return nullptr;
}

size_t workerStackSize() {
  return std::max(static_cast<size_t>(std::max(sdkThreadSize.load(), 0)), kLeastWorkerStack);
}

}  // namespace

int startJob(std::unique_ptr<Job> job) {
  pthread_attr_t stack_attr;
  pthread_attr_init(&stack_attr);
  pthread_attr_setdetachstate(&stack_attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&stack_attr, workerStackSize());

  Job* const handedOver = job.release();
  pthread_t thread;
  const int error = pthread_create(&thread, &stack_attr, runJob, handedOver);
  pthread_attr_destroy(&stack_attr);
  if (error != 0) job.reset(handedOver);
  return error;
}

void printWorkerFailure(const char* operation, int error) {
  print("create thread, %s: %s\n", operation, std::strerror(error));
}

}  // namespace nvk
