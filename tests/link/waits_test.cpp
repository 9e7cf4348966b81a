// How long the exported exchanges and reads wait, as their header gives it.

#include "link/exchange.h"
#include "support/worker.h"
#include "tests/harness/reader_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using Waits = ReaderTest;

TEST_F(Waits, AFirmwareFrameWaitsAMinuteForItsReply) {
  const struct {
    Replies replies;
    int result;
    Millis took;
  } cases[] = {{{ack("00").after(59'900ms)}, 0, 59'900ms}, {{}, 2, 60s}};
  connect(NVK_DEVICE_TESSOLY_HID);
  for (const auto& [replies, result, took] : cases) {
    reader().once("784601", replies);
    Out out;
    const Millis waited =
        durationOf([&] { EXPECT_EQ(DoFWCMD_str("784601", out.data(), &out.length), result); });
    EXPECT_GE(waited, took);
    EXPECT_LE(waited, took + 100ms);
  }
}

/// The auto-poll thread's read gives way to a command at once, or after a quarter of a second at
/// most for a frame that has begun to arrive, which it then drops. The command keeps the thread
/// aside, as every command of the library's does.
TEST_F(Waits, AnyFramesReadHoldsACommandAQuarterSecondAtMost) {
  // The longest frame, one report every 50 ms: it would take three seconds to arrive.
  const std::string longest(2 * (4096 - 16), 'A');
  const struct {
    Replies pushed;
    Millis least, most;
  } cases[] = {{{}, 0ms, 20ms}, {{zrg(0x77, 0x00, longest).slowly(50ms)}, 250ms, 350ms}};
  for (const auto& [pushed, least, most] : cases) {
    connect(NVK_DEVICE_VAQ2).push(pushed);
    std::atomic<int> readResult{-2};
    std::atomic<int> readLength{-1};
    ASSERT_EQ(startWorker([&] {
                const FlagScope polling{isPolling};
                Out out;
                readResult = ReadDataUsb(s_husb, out.data(), &out.length, 5000);
                readLength = out.length;
              }),
              0);
    sleepFor(120ms);
    Out reply;
    const Millis took = durationOf([&] {
      EXPECT_EQ(sendZRGCommand(0x18, 0x01, nullptr, 0, reply.data(), &reply.length, 0, 0, 0, 0), 0);
    });
    EXPECT_GE(took, least);
    EXPECT_LE(took, most);
    ASSERT_TRUE(awaitWorkers(6s));
    EXPECT_EQ(readResult, 0) << "the read gives way with nothing";
  }
}

}  // namespace
}  // namespace nvk::test
