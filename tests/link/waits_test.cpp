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

/// A read goes on past its timeout for a frame that is arriving, for a second from its first report
/// at most, in either framing.
TEST_F(Waits, AReadWaitsForAFrameThatIsArrivingASecondAtMost) {
  using Read = std::function<int(uint8_t*, int*)>;
  const std::string data = repeat("5A", 1500);
  const struct {
    int type;
    Read read;
    Reply frame;
  } readers[] = {
      {NVK_DEVICE_VAQ2,
       [](uint8_t* out, int* length) { return ReadZRGUsb(s_husb, out, length, 100, 0); },
       zrg(0x02, 0x00, data)},
      {NVK_DEVICE_TESSOLY_HID,
       [](uint8_t* out, int* length) { return ReadUXAUsb(s_husb, out, length, 100); }, uxa(data)}};
  // The frame comes in 24 or 25 reports, from 50 ms on.
  const struct {
    Millis gap;  ///< Between two reports.
    bool whole;
    Millis least, most;
  } cases[] = {{30ms, true, 50ms + 23 * 30ms, 50ms + 24 * 30ms + 10ms},
               {95ms, false, 50ms + 1s, 50ms + 1s + 10ms}};
  for (const auto& [type, read, frame] : readers) {
    for (const auto& [gap, whole, least, most] : cases) {
      SCOPED_TRACE(type);
      SCOPED_TRACE(gap.count());
      connect(type).push({frame.after(50ms).slowly(gap)});
      Out out;
      const Millis took = durationOf([&] { read(out.data(), &out.length); });
      EXPECT_GE(took, least);
      EXPECT_LE(took, most);
      EXPECT_EQ(out.length >= 1500, whole) << out.length;
    }
  }
}

/// A ZRG reply is read in slices of the set length, the set pause apart: a reply that comes in a
/// pause waits for the next slice.
TEST_F(Waits, AZrgReplyIsReadInSlicesOfTheSetLengthAndPause) {
  const struct {
    int sliceMs, pauseMs;
    Millis replyAt, readAt;
  } cases[] = {{10, 3, 55ms, 55ms}, {50, 20, 45ms, 45ms}, {50, 20, 55ms, 70ms}};
  for (const auto& [sliceMs, pauseMs, replyAt, readAt] : cases) {
    SCOPED_TRACE(sliceMs);
    SCOPED_TRACE(replyAt.count());
    device_setZrgUsbReadTimeoutDelay(sliceMs, pauseMs);
    connect(NVK_DEVICE_VAQ2).once("18-01", {ok().after(replyAt)});
    EXPECT_EQ(durationOf([] { EXPECT_EQ(exchangeZrg({0x18, 0x01}).code, 0); }), readAt);
  }
}

}  // namespace
}  // namespace nvk::test
