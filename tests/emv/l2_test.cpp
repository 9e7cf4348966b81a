/*
 * Runs the L2 calls against a simulated reader and compares their return codes, sent frames and
 * callback events with those of the separate swipe, chip and contactless calls. A chip sale goes
 * through start, menu answer, continue and complete, and each step waits for the reader's event
 * before it.
 */
#include "tests/emv/chip_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using L2Layer = ChipTest;

TEST_F(L2Layer, TheInterfaceBytePicksTheKindOfTransaction) {
  const std::function<int()> swipe = [] { return msr_startMSRSwipe(30); };
  const std::function<int()> chip = [] {
    // The 2 and the closing 1 have no counterpart in the L2 start's arguments, so equal frames
    // show that it fills them in itself.
    return emv_startTransaction(1.5, 0.25, 2, 9, 30, nullptr, 0, 1);
  };
  const std::function<int()> tap = [] {
    return ctls_startTransaction(1.5, 0.25, 9, 30, nullptr, 0);
  };
  const std::function<int()> any = [] {
    return device_startTransaction(1.5, 0.25, 9, 30, nullptr, 0);
  };
  const std::function<int()> none = [] { return 4; };

  const auto outcomeOf = [this](const std::function<int()>& start) {
    connectSilent(NVK_DEVICE_VAQ2).on("02-40", {status(0x0B)});
    const int result = start();
    sleepFor(1s);
    s_stopThread.lower();
    authenticate();  // Shows the force-online flag of the start.
    stopListening();
    return std::pair{result, sent()};
  };
  uint8_t interfaces = 0;
  // The byte counts up along this list: 3 must act like a chip start, 5 like a contactless one and
  // 6 like the device start, while 0 and 7 return 4.
  for (const auto& direct : {none, swipe, chip, chip, tap, tap, any, none}) {
    const auto expected = outcomeOf(direct);
    EXPECT_EQ(
        outcomeOf([&] { return L2_startTransaction(1.5, 0.25, 9, 30, nullptr, 0, interfaces); }),
        expected)
        << +interfaces;
    ++interfaces;
  }
}

TEST_F(L2Layer, RunsAChipSale) {
  insertCard(kVaq2Chip, nullptr, {.asksForLanguage = true});
  L2_registerEMVCallBk(recordEmv);
  ASSERT_EQ(L2_startTransaction(5, 0, 0, 30, nullptr, 0, 2), 99);
  while (nextEvent().request->displayMode != chip::kLanguageMenuMode) {
  }
  // Only the low byte of 0x105 is sent, hence the closing 0005.
  EXPECT_EQ(L2_callbackResponseMenu(8, 0x105), 0);
  EXPECT_EQ(lastSent(), "61-0108010005");
  EXPECT_EQ(nextCode(), chip::kAuthenticate);
  EXPECT_EQ(L2_continueTransaction(nullptr, 0), 0);
  EXPECT_EQ(nextCode(), chip::kGoOnline);

  const In code{"3030"}, iad{"0102030405060708"}, script{"7100"}, tags{"9F4100"};
  EXPECT_EQ(
      L2_completeTransaction(0, code.data(), 2, iad.data(), 8, script.data(), 2, tags.data(), 3),
      0);
  EXPECT_EQ(lastSent(), squeezed("60-12 01 8A023030 9108 0102030405060708 7100 9F4100"));
  EXPECT_EQ(nextCode(), chip::kApproved);
}

TEST_F(L2Layer, ItsCancelAlsoEndsAContactlessRead) {
  connect(NVK_DEVICE_VAQ2).on("02-40", Replies{});
  L2_registerMSRCallBkp(record<CardData>);
  ASSERT_EQ(L2_startTransaction(5, 0, 0, 30, nullptr, 0, 4), 0);
  // The read must be on the link before the cancel, or there would be no pending command to end.
  reader().awaitRequest("02-40");
  EXPECT_EQ(L2_cancelTransaction(), 0);
  EXPECT_EQ(deliveries<CardData>().next().event, CARD_EVENT_CANCELLED);
}

}  // namespace
}  // namespace nvk::test
