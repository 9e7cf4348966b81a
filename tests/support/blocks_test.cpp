#include <fcntl.h>

#include "support/cursor.h"
#include "support/fair_lock.h"
#include "support/file.h"
#include "support/flag.h"
#include "support/hex.h"
#include "support/out_buffer.h"
#include "support/payload.h"
#include "support/worker.h"
#include "tests/harness/sdk_test.h"
#include "tests/harness/virtual_clock.h"

namespace nvk::test {
namespace {

using sim::hex;
using sim::repeat;

TEST(Payloads, TlvLengthsTakeTheirShortestForm) {
  for (const auto& [size, length] :
       {std::pair{0, "00"}, {127, "7F"}, {128, "8180"}, {255, "81FF"}, {256, "820100"}}) {
    const In value{repeat("AA", size)};
    EXPECT_EQ(hex(Payload{}.tlv("9F02"_hex, value)), "9F02" + (length + hex(value)));
  }
}

TEST(Cursors, AReadPastTheEndGivesNothingAndFailsForGood) {
  constexpr auto kData = "01 02 03 04 05"_hex;
  Cursor cursor{kData};
  EXPECT_EQ(cursor.be16(), 0x0102);
  EXPECT_EQ(cursor.le16(), 0x0403);
  EXPECT_TRUE(cursor.ok());
  EXPECT_EQ(cursor.be16(), 0);
  EXPECT_EQ(cursor.u8(), 0);
  EXPECT_TRUE(cursor.take(0).empty());
  EXPECT_FALSE(cursor.ok());
  EXPECT_TRUE(Cursor{kData}.skip(1).take(SIZE_MAX).empty());
}

TEST(OutBuffers, StoreAllOrNothing) {
  Out out{2};
  const OutBuffer buffer{out.data(), &out.length};
  EXPECT_FALSE(buffer.store("010203"_hex));
  EXPECT_FALSE(buffer.storeText("AB"));
  EXPECT_EQ(out.hex(), "EEEE");
  EXPECT_TRUE(buffer.storeText("A"));
  EXPECT_STREQ(out.chars(), "A");
}

TEST(Files, AnExistingFileIsMadePrivateToo) {
  writeFile("old", "readable by all");
  EXPECT_FALSE(createPrivateFile("old", IfExists::kFail));
  EXPECT_TRUE(writeAll(createPrivateFile("old").get(), asBytes("one")));
  EXPECT_TRUE(writeAll(createPrivateFile("old", IfExists::kAppend).get(), asBytes("two")));
  EXPECT_EQ(readFile("old"), "onetwo");
  EXPECT_EQ(modeOf("old"), 0600U);
}

TEST(Files, OnlyARegularFileIsOpenedAndNoneWaitsForAPeer) {
  {
    const HeldFifo fifo{"fifo"};
    ASSERT_FALSE(createPrivateFile("fifo"));
    ASSERT_FALSE(createPrivateFile("fifo", IfExists::kAppend));
    ASSERT_FALSE(openForReading("fifo"));
    EXPECT_EQ(fifo.written(), "");
  }
  // With no peer at all, a blocking open would wait for ever.
  EXPECT_FALSE(createPrivateFile("fifo"));
  EXPECT_FALSE(readFile("fifo"));
  EXPECT_FALSE(createPrivateFile("/dev/null"));
  EXPECT_FALSE(readFile("/dev/null"));

  EXPECT_TRUE(writeAll(createPrivateFile("plain").get(), asBytes("one")));
  const File reopened = createPrivateFile("plain", IfExists::kAppend);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(fcntl(fileno(reopened.get()), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(readFile("plain"), "one");
}

TEST(Workers, OneThatCannotStartUndoesItsScopes) {
  Flag busy;
  failThreadCreation();
  EXPECT_EQ(startWorker([scope = FlagScope{busy}] { ADD_FAILURE(); }), EAGAIN);
  EXPECT_FALSE(busy);
}

TEST(FairLocks, AreGrantedInTheOrderAskedFor) {
  static FairLock lock;
  std::string order;
  lock.lock();
  for (const char name : {'a', 'b', 'c'}) {
    ASSERT_EQ(startWorker([&order, name] {
                const std::lock_guard guard{lock};
                order += name;
              }),
              0);
    sleepFor(1ms);
  }
  lock.unlock();
  const std::lock_guard again{lock};
  EXPECT_EQ(order, "abc");
}

}  // namespace
}  // namespace nvk::test
