/*
 * Starts and activates chip transactions on simulated readers, then compares the command bytes,
 * the return code and what is left running. Many tests walk a table: connect a reader, make the
 * call, read the command back from the simulator, stop the listening and check for idleness before
 * the next row. That last step matters, because a chip start that succeeds leaves a listener
 * behind and a second start is then refused. Flags such as isTZ2150, vaq2transaction and
 * loyaltyTransaction are shared with the code under test and are set between connecting and
 * calling.
 */
#include <cmath>

#include "support/worker.h"
#include "tests/emv/chip_test.h"
#include "transactions/transaction_state.h"

namespace nvk::test {
namespace {

using namespace sim;
using EmvStart = ChipTest;

// Or-ed into the type of a start, or into forceOnline of an activation, which takes no type. On
// readers 17 and 23 it selects 02-40 instead of 60-10, while the low byte still travels on its
// own: 0x8022 gives 9C0122.
constexpr int kUnified = 0x8000;
// Twelve decimal digits without a point: 12.34 with two decimals becomes 1234, padded on the left.
const std::string kAmount = "9F02 06 000000001234";
const std::string kNoOtherAmount = "9F03 06 000000000000";
const std::string kSale = kAmount + kNoOtherAmount + "9C 01 00";
const std::string kCurrency = "5F2A 02 0840";

// The 30 seconds appear in the commands as 001E, or as 1E00 where the low byte goes first.
int activate(std::string_view tags, int forceOnline = 0) {
  const In items{tags};
  return emv_activateTransaction(30, items.data(), items.length(), forceOnline);
}

// Defaults come first and the caller's items follow unchanged. A default is left out when the
// caller brings a whole item with its tag, so reader 9 gets only the caller's 9F02. An item cut
// short, such as 9F02 06 00 with one of its six bytes, does not count and the default stays. A
// 5F36 of 3 rescales the default amount from 1234 to 12340.
TEST_F(EmvStart, SpeaksEachDialect) {
  const std::string vaq2Sale = kAmount + "9C 01 00";
  const std::string ownAmount = "9F02 06 000000000500";
  const struct {
    int reader;
    bool tz2150;
    int type;
    // On readers 17 and 23, items or kUnified bring in DFEF37 and DFEF3C. A default DFEF3C follows
    // DFEF37, even one from the caller: it begins with 00 when that is 06 and with 01 for the
    // other values here.
    std::string tags;
    // Reader 6 gets two lengths, low byte first. The 26 item bytes give 1A00, and the seven bytes
    // between the first length and the items raise it to 33, or 2100.
    std::string command;
  } cases[] = {
      {7, false, kUnified, "", "72460501 00 001E 001E" + kSale},
      {9, false, 0, ownAmount, "72460501 00 001E 001E" + kNoOtherAmount + "9C0100" + ownAmount},
      {7, false, 0, "5F36 01 03",
       "72460501 00 001E 001E 9F0206 000000012340" + kNoOtherAmount + "9C0100 5F360103"},
      {7, false, 0, "9F02 06 00", "72460501 00 001E 001E" + kSale + "9F020600"},
      {6, false, 0, kCurrency, "72460501 2100 00 1E00 1E00 1A00" + kSale + kCurrency},
      {20, false, kUnified, kCurrency, "02-05 001E 06000000" + kSale + kCurrency},

      {11, false, 0, "", "60-10 00 001E 001E" + kSale},
      {17, false, kUnified | 0x22, "",
       "02-40 1E" + kAmount + kNoOtherAmount + "9C0122 DFEF370107 DFEF3C03 01 001E"},
      {17, true, kUnified, "", "02-40 1E" + kSale + "DFEF370106 DFEF3C03 00 001E"},
      {17, true, 0, kCurrency,
       "60-10 00 001E 001E" + kSale + "DFEF370105 DFEF3C03 01 001E" + kCurrency},
      {17, false, kUnified, "DFEF370102", "02-40 1E" + kSale + "DFEF3C03 01 001E DFEF370102"},

      {23, false, 0, "", "60-10 00 001E 001E" + vaq2Sale},
      {23, true, kUnified, "", "02-40 1E" + vaq2Sale + "DFEF370106 DFEF3C03 00 001E"},
      {23, false, kUnified, kCurrency,
       "02-40 1E" + vaq2Sale + "DFEF370107 DFEF3C03 01 001E" + kCurrency},
      {23, true, 0, kCurrency,
       "60-10 00 001E 001E" + vaq2Sale + "DFEF370104 DFEF3C03 01 001E" + kCurrency},
      {23, false, kUnified, "DFEF370106", "02-40 1E" + vaq2Sale + "DFEF3C03 00 001E DFEF370106"},
      {23, false, 0, ownAmount + "DFEF3C03 000005",
       "60-10 00 001E 001E 9C0100 DFEF370105" + ownAmount + "DFEF3C03 000005"},
  };
  for (const auto& [reader, tz2150, type, tags, command] : cases) {
    connectSilent(reader);
    isTZ2150 = tz2150;
    // The expected code is read off the command: 60-10 and 02-40 starts return 99, the others 0.
    EXPECT_EQ(startSale(tags, type),
              command.starts_with("60") || command.starts_with("02-40") ? 99 : 0);
    EXPECT_EQ(lastSent(), squeezed(command));
    // The handle waits 300 seconds, not the 30 that the command carries.
    EXPECT_EQ(s_husb.load()->timeout.get(), 300s);
    // s_stopThread is true while a chip transaction runs, so a set flag does not mean that the
    // listener has ended.
    EXPECT_TRUE(s_stopThread && isCommandRunning());
    stopListening();
    expectIdle();
  }
}

// An activation gets none of the 9F02, 9F03 and 9C defaults of a start. Only DFEF37 and DFEF3C are
// still added on readers 17 and 23, ahead of the caller's items.
TEST_F(EmvStart, AnActivationAddsNoSale) {
  const struct {
    int reader;
    int forceOnline;
    std::string command;
  } cases[] = {
      {7, 0, "72460501 00 001E 001E" + kAmount},
      {6, 0, "72460501 1000 00 1E00 1E00 0900" + kAmount},
      {20, 0, "02-05 001E 06000000" + kAmount},
      {17, 1, "60-10 00 001E 001E DFEF370105 DFEF3C03 01 001E" + kAmount},
      {23, kUnified | 1, "02-40 1E DFEF370107 DFEF3C03 01 001E" + kAmount},
  };
  for (const auto& [reader, forceOnline, command] : cases) {
    connectSilent(reader);
    // Reader 20 counts with the others here: an empty list gives it 4, though a bad timeout gives
    // it 5.
    const bool isZrgKernel = reader == 17 || reader == 23;
    // The second text announces six bytes and holds one, so without a complete item it is refused
    // like an empty list.
    for (const char* noItems : {"", "9F02 06 00"})
      EXPECT_EQ(activate(noItems), isZrgKernel ? 5 : 4);
    EXPECT_EQ(activate(kAmount, forceOnline), isZrgKernel ? 99 : 0);
    EXPECT_EQ(lastSent(), squeezed(command));
    stopListening();
  }
}

TEST_F(EmvStart, CarriesTheFallbackAndAutomaticSettings) {
  connectSilent(NVK_DEVICE_HALVARD_PRO);
  emv_allowFallback(1);
  emv_setAutoAuthenticateTransaction(1);
  EXPECT_EQ(activate(kAmount, 1), 0);
  // Six bytes of DFEF1F and nine of 9F02 make 15, sent as 0F00; seven bytes of fixed fields raise
  // that to 22, sent as 1600.
  EXPECT_EQ(lastSent(), plain("72460501 1600 01 1E00 1E00 0F00 DFEF1F02 01 01" + kAmount));
}

TEST_F(EmvStart, NewerTz2140FirmwareIsTreatedAsAVaq2UntilAPlainStart) {
  connectSilent(NVK_DEVICE_TZ2140_USB);
  EXPECT_EQ(activate(kAmount, kUnified), 5);

  vaq2transaction = true;
  EXPECT_EQ(activate(kAmount, kUnified), 99);
  EXPECT_TRUE(lastSent().starts_with("02-40"));
  stopListening();
  // A unified start keeps the flag, so the sale goes out without 9F03, as it does on reader 23.
  EXPECT_EQ(startSale("", kUnified), 99);
  EXPECT_EQ(lastSent(), squeezed("02-40 1E" + kAmount + "9C0100 DFEF370107 DFEF3C03 01 001E"));
  stopListening();
  // A plain start drops the flag, and 9F03 is back in the command.
  EXPECT_EQ(startSale(), 99);
  EXPECT_EQ(lastSent(), squeezed("60-10 00 001E 001E" + kSale));
}

TEST_F(EmvStart, ATz7190IsPreparedExceptForALoyaltySale) {
  connectSilent(NVK_DEVICE_VAQ2);
  isTZ7190 = true;
  loyaltyTransaction = true;
  // The loyalty flag is set once, before the loop, and the first start uses it up. So the first
  // pass sends the start alone and the second puts 61-17 ahead of it.
  for (const size_t commands : {1, 2}) {
    EXPECT_EQ(startSale(), 99);
    // sent() also empties the record, so each pass counts only its own commands.
    const Texts requests = sent();
    ASSERT_EQ(requests.size(), commands);
    EXPECT_EQ(requests.front() == "61-17", commands == 2);
    stopListening();
  }
}

// The digits are the amount times ten to the exponent: 12.345 at 3 gives 12345. In the last row
// the caller's 5F36 of 3 overrides the exponent argument of 0.
TEST_F(EmvStart, AStartWithoutTheChipBecomesAContactlessOneOfTheSameAmounts) {
  const struct {
    int exponent;
    double amount;
    std::string tags;
    std::string digits;
  } cases[] = {{2, 12.34, "", "000000001234"},
               {0, 999'999'999'999, "", "999999999999"},
               {3, 12.345, "", "000000012345"},
               {0, 12.345, "5F360103", "000000012345"}};
  for (const auto& [exponent, amount, tags, digits] : cases) {
    connect(NVK_DEVICE_VAQ2).on("02-40", {status(0x23, "00 9F3901 07")});
    msr_registerCallBkp(record<CardData>);
    const In items{"DFEF370103" + tags};
    EXPECT_EQ(emv_startTransaction(amount, amount, exponent, kUnified | 9, 30, items.data(),
                                   items.length(), 0),
              0);
    EXPECT_EQ(deliveries<CardData>().next().event, CARD_EVENT_DATA);
    // The caller's items lead here, and 9C stands between the two amounts, unlike in a chip start.
    EXPECT_EQ(lastSent(),
              squeezed("02-40 1E" + hex(items) + "9F0206" + digits + "9C0109 9F0306" + digits));
    expectIdle();
  }
}

TEST_F(EmvStart, AnActivationWithoutTheChipWaitsForTheCard) {
  connect(NVK_DEVICE_VAQ2).on("02-40", {status(0x23, "00 9F3901 07").after(20s)});
  msr_registerCallBkp(record<CardData>);
  // Status 0x23 comes back as 35, where the start in the test above turns the same reply into 0.
  // The card arrives after 20 of the 30 seconds, and the call blocks until then.
  EXPECT_EQ(activate("DFEF370102", kUnified), 35);
  EXPECT_TRUE(deliveries<CardData>().poll());
  expectIdle();
}

TEST_F(EmvStart, ACancelDoesNotWaitBehindAStartThatWaitsForTheCard) {
  const struct {
    int type;
    int (*start)();
    // What the waiting start returns: the same code that a second start gets while a transaction
    // runs.
    int cancelled;
    const char* cancel;
    Millis longest;  ///< A UXA cancel drains the reader's input before and after.
  } starts[] = {
      {NVK_DEVICE_TZ2140_USB, [] { return startSale(); }, 150, "05-01", 1s},
      {NVK_DEVICE_VAQ2, [] { return activate("DFEF370102", kUnified); }, 150, "05-01", 1s},
      {NVK_DEVICE_TINDRAL_II, [] { return startSale(); }, 8, "724606", 1500ms},
      {NVK_DEVICE_TESSOLY_HID, [] { return activate(kSale); }, 8, "724606", 1500ms}};
  for (const auto& [type, start, cancelled, command, longest] : starts) {
    for (const auto cancel : {emv_cancelTransaction, device_cancelTransaction}) {
      SCOPED_TRACE(type);
      // An empty list of replies keeps the reader silent, so the start stays in its wait until the
      // cancel.
      connect(type).on("60-10", Replies{});
      reader().on("02-40", Replies{});
      reader().on("724605", Replies{});
      // The start blocks, so it runs on a worker and passes its code back through the event queue.
      ASSERT_EQ(startWorker([start = start] { events<int>().push(start()); }), 0);
      sleepFor(5s);
      EXPECT_LT(durationOf([&] { EXPECT_EQ(cancel(), 0); }), longest);
      // Read right after the cancel returns: by then the blocked start must have given up and
      // reported.
      EXPECT_EQ(events<int>().poll(), cancelled);
      EXPECT_EQ(lastSent(), command);
      expectIdle();
    }
  }
}

// A card read refuses a chip start with 151, not with the 8 or 150 of a running chip transaction.
TEST_F(EmvStart, IsRefusedAtOnceWhileACardIsRead) {
  const struct {
    int type;
    int (*read)();
    int (*cancel)();
  } reads[] = {
      {NVK_DEVICE_TZ2140_USB, [] { return ctls_startTransaction(1, 0, 0, 30, nullptr, 0); },
       ctls_cancelTransaction},
      {NVK_DEVICE_TZ2140_USB, [] { return device_startTransaction(1, 0, 0, 30, nullptr, 0); },
       device_cancelTransaction},
      {NVK_DEVICE_VAQ2, [] { return ctls_startTransaction(1, 0, 0, 30, nullptr, 0); },
       ctls_cancelTransaction},
      {NVK_DEVICE_VAQ2, [] { return msr_startMSRSwipe(30); }, msr_cancelMSRSwipe},
      {NVK_DEVICE_TESSOLY_HID, [] { return msr_startMSRSwipe(30); }, msr_cancelMSRSwipe}};
  for (const auto& [type, read, cancel] : reads) {
    SCOPED_TRACE(type);
    connectSilent(type).on("02-40", Replies{});
    reader().on("60-14", {ok("00")});
    ASSERT_EQ(read(), 0);
    sleepFor(1s);
    // Drops the commands of the read itself, so that the loop below sees only later ones.
    sent();
    const Millis took = durationOf([] {
      EXPECT_EQ(startSale(), 151);
      EXPECT_EQ(startSale("", kUnified), 151);
      EXPECT_EQ(activate(kSale), 151);
    });
    EXPECT_LT(took, 100ms);
    for (const std::string& command : sent()) {
      EXPECT_EQ(command, "7346510130") << "nothing but the Tessoly's own poll for the swipe";
    }
    // A refused start must not raise the flag of a chip transaction, and the read must still be
    // there to cancel.
    EXPECT_FALSE(s_stopThread);
    EXPECT_EQ(cancel(), 0);
    expectIdle();
  }
}

TEST_F(EmvStart, ATessolyLightsItsSlotAfterDroppingStaleInput) {
  for (const auto& [slot, light] : {std::pair{"02", "7246200101F4"}, {"00", "7246200201F4"}}) {
    connectSilent(NVK_DEVICE_TESSOLY_S).on("724624", {ack(slot)});
    // Waiting before the start begins. Taken for the reply to 724624, the ack would report slot 03
    // and the nak a failure.
    reader().push({nak(0x0E01), ack("03")});
    EXPECT_EQ(startSale(), 0);
    EXPECT_EQ(sent(), (Texts{"724624", light, plain("72460501 00 001E 001E" + kSale)}));
    stopListening();
  }
}

TEST_F(EmvStart, ChecksItsArguments) {
  // Two tag bytes, three length bytes and 0x01EF = 495 value bytes make 500, the most that a start
  // takes.
  const In longest{"DF01 82 01EF" + repeat("AA", 495)};
  const In exponent3{"5F36 01 03"};
  const auto start = emv_startTransaction;
  for (const auto& [type, refusal, runs] : {std::tuple{7, 4, 0}, {17, 5, 99}, {20, 5, 0}}) {
    connectSilent(type);
    const int longestTimeout = type == 20 ? 12216 : 65535;
    // Set on each pass to show that refused starts clear it too.
    loyaltyTransaction = true;
    // Amounts must fit twelve digits after scaling: 1e10 with two decimals, 1000 with nine and 1e9
    // with the 5F36 of 3 all come to 1e12, which needs thirteen. Type 0x8100 has a bit between the
    // low byte and kUnified.
    const int results[] = {
        start(-0.01, 0, 2, 0, 30, nullptr, 0, 0),
        start(1, NAN, 2, 0, 30, nullptr, 0, 0),
        start(1e10, 0, 2, 0, 30, nullptr, 0, 0),
        start(1, 1000, 9, 0, 30, nullptr, 0, 0),
        start(1e9, 0, 2, 0, 30, exponent3.data(), 4, 0),
        start(1, 0, 10, 0, 30, nullptr, 0, 0),
        start(1, 0, 2, -1, 30, nullptr, 0, 0),
        start(1, 0, 2, 0x8100, 30, nullptr, 0, 0),
        start(1, 0, 2, 0, -1, nullptr, 0, 0),
        start(1, 0, 2, 0, longestTimeout + 1, nullptr, 0, 0),
        start(1, 0, 2, 0, 30, nullptr, 1, 0),
        start(1, 0, 2, 0, 30, longest.data(), 501, 0),
        start(1, 0, 2, 0, 30, nullptr, 0, 2),
        emv_activateTransaction(longestTimeout + 1, exponent3.data(), 4, 0),
    };
    // Iterating by reference lets the address give the index of a failing call.
    for (const int& result : results) EXPECT_EQ(result, refusal) << &result - results;
    EXPECT_EQ(sent(), Texts{});
    EXPECT_FALSE(loyaltyTransaction);
    expectIdle();

    // Accepted at the edge of several ranges at once: 999.5 with nine decimals is 999500000000,
    // still twelve digits.
    EXPECT_EQ(start(999.5, 0, 9, 255, longestTimeout, longest.data(), 500, 1), runs);
    EXPECT_TRUE(lastSent().ends_with(hex(longest)));
    EXPECT_EQ(startSale(), type == 7 ? 8 : 150);
    stopListening();
  }
}

TEST_F(EmvStart, NeedsAReaderWithAKernel) {
  // No reader gives 147, while a connected one without a kernel gives 2.
  EXPECT_EQ(startSale(), 147);
  for (const int type : {13, 15, 16, 21}) {
    connect(type);
    const std::string printed = printedBy([] { EXPECT_EQ(startSale(), 2); });
    EXPECT_EQ(printed.starts_with("Can't process"), type == 21);
    EXPECT_EQ(sent(), Texts{});
    expectIdle();
  }
}

TEST_F(EmvStart, ARefusalLeavesNothingRunning) {
  const struct {
    int reader;
    Replies replies;
    int result;
    // Upper end of a one-second window: 302s means that the start took from 301 to 302 seconds.
    Millis longest;
  } cases[] = {
      {7, {nak(0x0E01)}, 0x0E01, 1s},
      {7, {uxa("15 00")}, 2, 1s},
      // A reader that never answers is told to stop, which it is given a second to answer.
      {7, {}, 10, 302s},
      {17, {status(0x0B)}, 11, 1s},
      {17, {}, 10, 302s},
      {23, {}, 10, 5s},
  };
  for (const auto& test : cases) {
    connect(test.reader).on("", test.replies);
    const Millis took = durationOf([&] { EXPECT_EQ(startSale(), test.result); });
    EXPECT_TRUE(took < test.longest && took >= test.longest - 1s) << took.count();
    expectIdle();
  }
  // Left by the 0x0B status of reader 17; the timeouts after it return 10 and do not overwrite it.
  EXPECT_EQ(s_FM_error_code, 11);
}

// Both failures return 10, like a reader that never answers, and neither may deliver a result
// later.
TEST_F(EmvStart, FailsWithoutAThreadOrAWrittenFrame) {
  for (const ChipReader& model : {kTindralChip, kHalvardChip, kVaq2Chip, kTz9120Chip}) {
    connectSilent(model.type).failWrites();
    EXPECT_EQ(startSale(), 10);
    expectIdle();
    failThreadCreation();
    EXPECT_EQ(startSale(), 10);
    expectNoMoreOutcomes();
  }
}

/// A Halvard Pro takes a start on without a word: the first 06 that it sends comes with the result.
/// So the start reads nothing, and what a cancelled sale still sends is dropped before the next
/// command goes out: it is neither that command's reply nor the result of the next sale.
TEST_F(EmvStart, WhatACancelledHalvardSaleStillSendsReachesNoOtherCommandOrSale) {
  connectSilent(NVK_DEVICE_HALVARD_PRO);
  reader().on("7246060000", {sim::ack()});
  const auto cancelledSaleSends = [this](int resultCode) {
    EXPECT_EQ(startSale(), 0);
    EXPECT_EQ(emv_cancelTransaction(), 0);
    // Pushed once the cancel has returned, so the next command is the first to meet it.
    reader().push({sim::chipPrompt(sim::ChipDialect::kHalvard, 1, "41"),
                   sim::chipResult(sim::ChipDialect::kHalvard, resultCode, "9F3901 05")});
  };

  cancelledSaleSends(3);
  reader().once("78520102", {sim::ack("7801020101")});
  uint8_t keyType = 0;
  EXPECT_EQ(icc_getKeyTypeForICCDUKPT(&keyType), 0);
  EXPECT_EQ(keyType, 1);

  // The codes differ on purpose: 4 shows that the new sale's result came through and the stale 5
  // did not.
  cancelledSaleSends(5);
  EXPECT_EQ(startSale(), 0);
  reader().push({sim::chipResult(sim::ChipDialect::kHalvard, 4, "9F3901 05")});
  EXPECT_EQ(nextCode(), 4);
  expectNoMoreOutcomes();
}

TEST_F(EmvStart, ASwipeCanAnswerInPlaceOfAChip) {
  // Eleven bytes: the leading 00, six for DFEE25 and four for 9F39.
  const std::string swipe = "00 DFEE25 02 0011 9F39 01 90";
  for (const auto& [type, hasThreads] : {std::pair{17, true}, {23, true}, {23, false}}) {
    connect(type).once("", {status(0x23, swipe)});
    msr_registerCallBkp(record<CardData>);
    // Without a thread to be had, the swipe must still reach the callback.
    failThreadCreation(hasThreads ? 0 : 1);
    EXPECT_EQ(startSale(), 35);
    const Delivery<CardData> delivery = deliveries<CardData>().next();
    EXPECT_EQ(delivery.event, CARD_EVENT_DATA);
    EXPECT_EQ(hex(delivery.record->rawBytes, delivery.record->rawBytesLen), plain(swipe));
    // The next start waits until the callback that delivered the swipe has returned.
    EXPECT_TRUE(awaitWorkers(1s));

    // One without data, and one that is shorter than it announces, which is no reply.
    reader().once("", {ok()});
    // The header announces 0x0100 = 256 bytes, but eleven follow.
    reader().once("", {raw(ascii("Quorvane2") + "00 60 23 0100" + swipe)});
    EXPECT_EQ(startSale(), 0);
    EXPECT_EQ(startSale(), 10);
    expectIdle();
    EXPECT_FALSE(deliveries<CardData>().poll());
  }
}

// For an application that hands the swipe to threadProcessMSRData itself.
TEST_F(EmvStart, TheVaq2StartNotesTheLengthOfTheSwipeThatAnswersIt) {
  const std::string swipe = "00 DFEE25 02 0011 9F39 01 90";
  connect(23).once("", {status(0x23, swipe)});
  msr_registerCallBkp(record<CardData>);
  // -1 tells a length that was left alone from a 0 that the start wrote.
  _msrLen = -1;
  EXPECT_EQ(startSale(), 35);
  EXPECT_EQ(_msrLen, 11);
  // The swipe has reached the callbacks by the time the start returns.
  EXPECT_EQ(deliveries<CardData>().poll().value_or(Delivery<CardData>{}).event, CARD_EVENT_DATA);
  // 0x63 is 99, a start that runs. It brings no data, so the noted length falls to 0.
  reader().once("", {status(0x63)});
  EXPECT_EQ(startSale(), 99);
  EXPECT_EQ(_msrLen, 0);
  stopListening();
  expectIdle();

  connect(17).once("", {status(0x23, swipe)});
  _msrLen = -1;
  EXPECT_EQ(startSale(), 35);
  EXPECT_EQ(_msrLen, -1) << "another reader's start delivers the swipe itself";
}

}  // namespace
}  // namespace nvk::test
