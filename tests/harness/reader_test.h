// The base of the tests that see the library's internals and run on the virtual clock.
#pragma once

#include "link/callbacks.h"
#include "link/flags.h"
#include "link/scopes.h"
#include "link/usb_slot.h"
#include "tests/harness/sdk_test.h"
#include "tests/harness/virtual_clock.h"

namespace nvk::test {

/// Also fails a test whose workers outlive the link.
class ReaderTest : public SdkTest {
 protected:
  /// Checks that an operation has left nothing behind, once its worker has had time to end.
  static void expectIdle() {
    sleepFor(2s);
    EXPECT_FALSE(isMSRBusy || isPINBusy || isCMRBusy || s_stopThread) << "still busy";
    EXPECT_FALSE(startCTLSTransaction || startMSRTransaction || startCameraFunction);
    EXPECT_FALSE(s_cmd_flag || startComplete || isCancelCmd || set1secTimeout);
    EXPECT_FALSE(!isThreadRunnning && isCommandRunning()) << "the poller would be kept aside";
    if (const UsbSlot* slot = s_husb) {
      EXPECT_EQ(slot->timeout.get().count(), defaultTimeout);
    }
  }

  void TearDown() override {
    SdkTest::TearDown();
    EXPECT_TRUE(awaitWorkers()) << "a worker outlived the link";
  }
};

}  // namespace nvk::test
