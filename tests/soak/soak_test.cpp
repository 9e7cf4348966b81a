// A till runs for months: nothing may pile up.

#include <malloc.h>
#include <unistd.h>

#include <filesystem>

#include "tests/harness/reader_test.h"
#include "tests/harness/till.h"

namespace nvk::test {
namespace {

using namespace sim;

// A sanitizer keeps freed memory, is slow, and finds a leak in a tenth of the rounds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kIsSanitized = true;
#else
constexpr bool kIsSanitized = false;
#endif

constexpr long kMostGrowth = 1'000'000;

long entriesOf(const char* directory) {
  return std::distance(std::filesystem::directory_iterator{directory}, {});
}

/// The bytes that the program holds on the heap. Not the resident size: the stacks of ended workers
/// stay in the C library's cache, one more or one fewer as the ends of workers happen to overlap,
/// and each has a card record's 1.3 MB in it.
long heapBytesInUse() {
  const struct mallinfo2 heap = mallinfo2();
  return static_cast<long>(heap.uordblks + heap.hblkhd);
}

/// A worker that has ended takes the system a moment of real time to remove.
long threadsOnceDownTo(long expected) {
  for (int wait = 0; wait < 10'000 && entriesOf("/proc/self/task") > expected; ++wait) usleep(1000);
  return entriesOf("/proc/self/task");
}

class Soak : public ReaderTest {
 protected:
  /// Runs `round` that many times, after a few that let the allocator and the stack cache fill.
  void expectNoGrowth(int rounds, const std::function<void()>& round) {
    const auto run = [&](int count) {
      for (; count > 0 && !HasFailure(); --count) {
        round();
        ASSERT_TRUE(awaitWorkers());
        reader().takeRequests();
        reader().takeReports();
      }
    };
    run(20);
    const long threads = entriesOf("/proc/self/task");
    const long descriptors = entriesOf("/proc/self/fd");
    const long memory = heapBytesInUse();

    run(kIsSanitized ? rounds / 10 : rounds);
    EXPECT_LE(threadsOnceDownTo(threads), threads);
    EXPECT_EQ(entriesOf("/proc/self/fd"), descriptors);
    if (!kIsSanitized) {
      EXPECT_LT(heapBytesInUse() - memory, kMostGrowth);
    }
  }
};

TEST_F(Soak, AHundredThousandCommands) {
  connect(NVK_DEVICE_VAQ2).on("29-00", {ok(ascii("TZ7180 v1.00"))});
  expectNoGrowth(100'000, [] {
    Out version{128};
    EXPECT_EQ(device_getFirmwareVersion_Len(version.chars(), &version.length), 0);
  });
}

TEST_F(Soak, AThousandTransactions) {
  playChipCard(connect(NVK_DEVICE_TZ2140_USB), ChipDialect::kZrg, {.asksForPin = true});
  reader().on("60-14", {ok("00")});
  msr_registerCallBkp(noteCard);
  emv_registerCallBk(takeChipSteps);

  // In turn a tap, an inserted card, and a customer who walks away.
  expectNoGrowth(1'000, [&, turn = 0]() mutable {
    const Replies replies[] = {{ok(kTappedCard)}, {status(0xA3)}, {}};
    const int kind = turn++ % 3;
    reader().once("02-40", replies[kind]);
    ASSERT_EQ(device_startTransaction(12.34, 0, 0, 30, nullptr, 0), 0);
    if (kind == 0) {
      EXPECT_EQ(events<CardSeen>().next().track, kTrack);
    } else if (kind == 1) {
      EXPECT_EQ(events<ChipVerdict>().next().code, chip::kApproved);
    } else {
      reader().awaitRequest("02-40");
      EXPECT_EQ(device_cancelTransaction(), 0);
      EXPECT_EQ(events<CardSeen>().next().event, CARD_EVENT_CANCELLED);
    }
  });
}

TEST_F(Soak, AThousandOpeningsAndClosings) {
  // Selecting a VAQ2 reader starts the auto-poll thread as well.
  connect(NVK_DEVICE_VAQ2).on("29-00", {ok(ascii("TZ7180 v1.00"))});
  expectNoGrowth(1'000, [] {
    EXPECT_EQ(device_init(), 0);
    EXPECT_EQ(device_setCurrentDevice(NVK_DEVICE_VAQ2), 1);
    EXPECT_TRUE(isThreadRunnning);
    EXPECT_EQ(device_close(), 0);
    EXPECT_EQ(openHandles(), 0);
  });
}

}  // namespace
}  // namespace nvk::test
