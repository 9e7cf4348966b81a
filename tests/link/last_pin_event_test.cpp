// Who gives the last event of a PIN entry that a removal may have ended.

#include "link/last_pin_event.h"

#include <gtest/gtest.h>

namespace nvk::test {
namespace {

/// Whichever of the entry's thread and the arrival comes second gives the event; after a close
/// the thread gives none, and an arrival finds none to give.
TEST(LastPinEventTest, IsGivenOnceByWhicheverOfTheThreadAndTheArrivalComesSecond) {
  enum class First { kThread, kArrival };
  const struct {
    const char* what;
    First first;
    bool cutOff;
    bool byThread;
    bool byArrival;
  } cases[] = {
      {"a thread cut off by a removal before the arrival", First::kThread, true, false, true},
      {"an arrival before the thread has seen the removal", First::kArrival, true, true, false},
      {"an entry that ends by itself before an arrival", First::kThread, false, true, false},
      {"an arrival that cancels a running entry", First::kArrival, false, true, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    LastPinEvent last;
    const uint32_t entry = last.open();
    EXPECT_TRUE(last.isOwed());
    bool byThread = false;
    bool byArrival = false;
    if (row.first == First::kThread) {
      byThread = last.takeForEntry(entry, row.cutOff);
      EXPECT_EQ(last.isLeftToArrival(), !byThread);
      byArrival = last.takeForArrival();
    } else {
      byArrival = last.takeForArrival();
      byThread = last.takeForEntry(entry, row.cutOff);
    }
    EXPECT_EQ(byThread, row.byThread);
    EXPECT_EQ(byArrival, row.byArrival);
    EXPECT_FALSE(last.isOwed());
    EXPECT_FALSE(last.takeForArrival() || last.takeForEntry(entry, false)) << "a second event";
  }
}

TEST(LastPinEventTest, IsGivenByNeitherAfterAClose) {
  // Left to the arrival by a thread that a removal cut off, or to the thread by an early arrival.
  for (const bool threadFirst : {true, false}) {
    SCOPED_TRACE(threadFirst ? "thread first" : "arrival first");
    LastPinEvent last;
    const uint32_t entry = last.open();
    EXPECT_FALSE(threadFirst ? last.takeForEntry(entry, true) : last.takeForArrival());
    last.endAtClose();
    EXPECT_FALSE(last.isOwed());
    EXPECT_FALSE(last.takeForEntry(entry, true) || last.takeForArrival())
        << "an event after a close";
  }
}

TEST(LastPinEventTest, AnEntryStartedLaterKeepsItsOwnEvent) {
  LastPinEvent last;
  const uint32_t cancelled = last.open();
  const uint32_t next = last.open();
  // The first entry's thread comes after the second has started; it does not take the second's.
  EXPECT_TRUE(last.takeForEntry(cancelled, false));
  EXPECT_FALSE(last.takeForEntry(cancelled, true));
  EXPECT_TRUE(last.isOwed());
  EXPECT_FALSE(last.takeForEntry(next, true));
  EXPECT_TRUE(last.takeForArrival());
}

}  // namespace
}  // namespace nvk::test
