// The shared library's detached workers, counted from this program's own pthread_create, which the
// dynamic linker finds before the C library's.
#pragma once

#include <chrono>

#include "tests/harness/sdk_test.h"

namespace nvk::test {

/// Waits until every worker that the library has started has ended, in real time; false when they
/// have not within `limit`.
[[nodiscard]] bool awaitLibraryWorkers(std::chrono::milliseconds limit = std::chrono::minutes{1});

/// Ends each test once the library's workers have ended: one that ended during the exit could still
/// be freeing its thread's data after the libraries that it used have let theirs go.
class WorkersAwaited : public SdkTest {
 protected:
  void TearDown() override {
    SdkTest::TearDown();
    EXPECT_TRUE(awaitLibraryWorkers()) << "a worker outlived the test";
  }
};

}  // namespace nvk::test
