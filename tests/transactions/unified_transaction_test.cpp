#include <cmath>

#include "support/worker.h"
#include "tests/harness/card_read_test.h"

namespace nvk::test {
namespace {

using namespace sim;

constexpr int kTz = NVK_DEVICE_TZ2140_USB;
constexpr int kTz9 = NVK_DEVICE_TZ9120;

const std::string kSale = "9F02 06 000000000150  9C 01 09  9F03 06 000000000025";
const std::string kChipSale = "9F02 06 000000000150  9F03 06 000000000025  9C 01 09";

int sellWith(const In& tags, double amount = 1.50, double other = 0.25, int timeout = 30) {
  return device_startTransaction(amount, other, 9, timeout, tags.data(), tags.length());
}

int sell() { return sellWith({""}); }

int activate() {
  const In tags{"9F02 81 06 000000000777"};
  return device_activateTransaction(30, tags.data(), tags.length());
}

class Unified : public CardReadTest {
 protected:
  /// A reader with that firmware and that slot status, which refuses every start with 0B.
  static Reader::Handler readerWith(const std::string& version, const std::string& slot) {
    return [=](const Request& request) {
      if (request.text().starts_with("29-00")) return Replies{ok(ascii(version))};
      return Replies{request.text().starts_with("60-14") ? ok(slot) : status(0x0B)};
    };
  }

  /// On a TZ2140 the slot is asked for before the start command goes out.
  std::function<int()> withEmptySlot(std::function<int()> start) {
    return [this, start = std::move(start)] {
      reader().on("60-14", {ok("00")});
      return start();
    };
  }
};

TEST_F(Unified, TheReaderAndItsStateChooseTheRoad) {
  const std::string allInterfaces = "DFEF37 01 07  DFEF3C 03 01001E";
  expectByReader(awaited(sell),
                 {{{12, 17, 19}, {"29-00", "60-14 20", "02-40 1E" + kSale}},
                  {{20}, {"02-05 001E 07 000000" + kSale}},
                  {{23}, {"02-40 1E" + kChipSale + allInterfaces}, 0x0B},
                  {{6, 9, 11, 13, 15, 16, 21}, {}, 2}},
                 readerWith("TZ2140 V1.10", "01"));
  expectByReader(awaited(sell), {{{17}, {"29-00", "02-40 1E" + kChipSale + allInterfaces}, 0x0B}},
                 readerWith("TZ2140 v1.10", "00"));
  expectByReader(awaited(sell),
                 {{{17}, {"29-00", "60-14 20", "60-10 00 001E 001E" + kChipSale}, 0x0B}},
                 readerWith("TZ2140 v1.09", "02"));

  expectByReader(awaited(activate),
                 {{{17}, {"29-00", "60-14 20", "02-40 1E 9F02 06 000000000777"}},
                  {{20}, {"02-05 001E 07 000000  9F02 06 000000000777"}},
                  {{1, 7}, {}, 2}},
                 readerWith("TZ2140 v1.09", "00"));
  expectByReader(awaited(activate),
                 {{{17}, {"29-00", "02-40 1E" + allInterfaces + "9F02 81 06 000000000777"}, 0x0B}},
                 readerWith("TZ2140 V1.10", "00"));

  connect(NVK_DEVICE_TINDRAL_II).on("72460501", {nak(0x6A00)});
  EXPECT_EQ(sell(), 0x6A00);
  connect(kTz).on("60-14", {status(0x0A)});
  EXPECT_EQ(sell(), 0x0A);
}

TEST_F(Unified, AmountsAreRoundedToTheExponentAndNeverOverrideTheTags) {
  const std::string longest = "DF01 82 01EF" + repeat("AB", 495);
  const struct {
    int exponent;
    std::string tags;
    double amount;
    std::string sent;
  } cases[] = {{2, "", 9'999'999'999.99, "9F02 06 999999999999  9C 01 09"},
               {2, "", 1.999, "9F02 06 000000000200  9C 01 09"},
               {0, "", 150, "9F02 06 000000000150  9C 01 09"},
               {10, "", 150, "9F02 06 000000000150  9C 01 09"},
               {9, "", 0.000000001, "9F02 06 000000000001  9C 01 09"},
               {2, "5F36 01 00", 150, "5F36 01 00  9F02 06 000000000150  9C 01 09"},
               {2, "9C 01 20", 1, "9C 01 20  9F02 06 000000000100"},
               {2, "9F02 06 000000000777", 0, "9F02 06 000000000777  9C 01 09"},
               {2, longest, 1, longest + "9F02 06 000000000100  9C 01 09"}};
  for (const auto& each : cases) {
    device_setTransactionExponent(each.exponent);
    expectByReader(awaited([&] { return sellWith({each.tags}, each.amount, 0, 12216); }),
                   {{{kTz9}, {"02-05 2FB8 07 000000" + each.sent + "9F03 06 000000000000"}}},
                   readerWith("", ""));
  }
}

TEST_F(Unified, ABadRequestStartsNothingAndLeavesNothingBehind) {
  EXPECT_EQ(sell(), 147);
  listenTo(kTz9);
  for (const double amount : {0.0, 0.004, -1.0, 1e10, double{NAN}, double{INFINITY}}) {
    EXPECT_EQ(sellWith({""}, amount), 5) << amount;
  }
  EXPECT_EQ(sellWith({""}, 1, 1e10), 5);
  EXPECT_EQ(sellWith({kSale}, 1, NAN), 5);
  EXPECT_EQ(sellWith({""}, 1, 0, 12217), 5);
  EXPECT_EQ(sellWith({repeat("5A00", 51)}), 5);
  EXPECT_EQ(sellWith({"DF01 82 01F0" + repeat("AB", 496)}), 5);
  EXPECT_EQ(device_startTransaction(1, 0, 256, 30, nullptr, 0), 5);
  EXPECT_EQ(device_activateTransaction(30, nullptr, 3), 5);

  failThreadCreation();
  EXPECT_TRUE(printedBy([] {
                EXPECT_EQ(activate(), 10);
              }).starts_with("create thread, device_activateTransaction: "));
  EXPECT_EQ(outcome(), Texts{});

  AutoPollOn = true;
  EXPECT_EQ(sell(), 11);
  const FlagScope read{isMSRBusy};
  EXPECT_EQ(sell(), 151);
  EXPECT_EQ(sent(), Texts{});
}

TEST_F(Unified, WhatEachReplyGives) {
  const std::string cut = zrgFrame(0x02, 0x00, kCard + repeat("11", 100)).substr(0, 2 * 63);
  expectEvents(withEmptySlot(sell), {{kTz, {ok(kCard).after(20s)}, {kCardRead}},
                                     {kTz, {status(0x23, kCard)}, {kCardRead}},
                                     {kTz, {status(0x3D, kCard)}, {kCardRead}},
                                     {kTz, {status(0x57, kCard)}, {kCardRead}},
                                     {kTz, {status(0x0A, kCard)}, {"status data ;4*1?"}},
                                     {kTz, {status(0x08)}, {"timeout"}},
                                     {kTz, {}, {"failed"}},
                                     {kTz, {raw(cut)}, {"failed"}},
                                     {kTz, {status(0x30)}, {"data"}},
                                     {kTz, {status(0x02)}, {"failed 02"}},
                                     {kTz9, {status(0x02)}, {"failed 02"}},
                                     {kTz, {status(0x0B)}, {"failed 0B"}},
                                     {kTz, {status(0x31)}, {"failed 31"}}});

  const auto sellInBurstMode = [] {
    BurstModeOn = true;
    return sell();
  };
  expectEvents(sellInBurstMode, {{kTz9, {status(0x3D, kCard)}, {"failed 3D"}},
                                 {kTz9, {status(0x31)}, {"failed 31"}},
                                 {kTz9, {ok(kCard)}, {kCardRead}}});
  EXPECT_EQ(sent().size(), 1U);
}

TEST_F(Unified, AnInsertedCardIsChargedTheSameAmount) {
  listenTo(kTz).on("60-14", {ok("00")});
  reader().on("02-40", {status(0xA3).after(5s)});
  reader().on("60-10", {status(0x63)});
  device_setTransactionExponent(0);
  {
    const In tags{"5F2A 02 0392"};
    ASSERT_EQ(sellWith(tags, 150, 25), 0);
  }
  device_setTransactionExponent(2);

  const std::string start = reader().awaitRequest("60-10");
  EXPECT_TRUE(start.starts_with("60-10 " + plain("00 001E 001E" + kChipSale))) << start;
  EXPECT_TRUE(start.ends_with("5F2A020392")) << start;
  sleepFor(1s);
  EXPECT_TRUE(s_stopThread);
  EXPECT_EQ(device_cancelTransaction(), 0);
  EXPECT_EQ(outcome(), Texts{});

  reader().on("60-10", {status(0x0B)});
  ASSERT_EQ(sell(), 0);
  EXPECT_EQ(outcome(), Texts{"failed"});
}

TEST_F(Unified, ACancelJustAsTheCardIsInsertedStartsNoChipTransaction) {
  listenTo(kTz).on("60-14", {ok("00")});
  reader().on("02-40", {status(0xA3)});
  ASSERT_EQ(sell(), 0);
  sleepFor(50ms);
  sent();
  EXPECT_EQ(device_cancelTransaction(), 0);
  EXPECT_EQ(outcome(), Texts{"cancelled"});
  EXPECT_EQ(sent(), Texts{"05-01"});
}

TEST_F(Unified, ATz9120IsAnsweredOrGoesOnAsAnEmvTransaction) {
  listenTo(kTz9).on("02-05", {status(0x23, "00")});
  ASSERT_EQ(sell(), 0);
  EXPECT_EQ(nextCard().record->isEncrypted, 1);
  EXPECT_EQ(outcome(), Texts{});
  EXPECT_EQ(sent().back(), "03-03 00");

  expectEvents(sell, {{kTz9, {status(0x32)}, {}}});
  const EmvDelivery request = events<EmvDelivery>().next();
  EXPECT_EQ(std::tie(request.readerType, request.event, request.data), std::tuple(20, 13, "32"));
  EXPECT_EQ(request.request->callbackType, 5);

  expectEvents(sell, {{kTz9, {status(0x30, "00 9F02 06 000000000150")}, {}}});
  const EmvDelivery result = events<EmvDelivery>().next();
  ASSERT_EQ(result.event, 0);
  EXPECT_EQ(result.result->resultCode, 4);
}

TEST_F(Unified, ACancelEndsTheWaitAndASecondOneMeanwhileIsRefused) {
  listenTo(kTz9).on("02-05", Replies{});
  ASSERT_EQ(sell(), 0);
  sleepFor(1s);
  ASSERT_EQ(startWorker([] { EXPECT_EQ(device_cancelTransaction(), 0); }), 0);
  sleepFor(50ms);
  EXPECT_EQ(device_cancelTransaction(), 150);
  EXPECT_EQ(outcome(), Texts{"cancelled"});

  reader().on("05-01", {status(0x0B)});
  EXPECT_EQ(device_cancelTransaction(), 0x0B);
  reader().on("02-05", {ok(kCard).after(1s)});
  ASSERT_EQ(sell(), 0);
  EXPECT_EQ(outcome(), Texts{kCardRead});
  expectByReader(device_cancelTransaction, {{{6, 11, 15, 21}, {}, 2}});
}

TEST_F(Unified, AChipSaleLetsTheCancelOfTheTapBeforeItGoFirst) {
  listenTo(NVK_DEVICE_VAQ2).on("02-40", {status(0x0B)});
  reader().once("02-40", {});
  ASSERT_EQ(ctls_activateTransaction(30, nullptr, 0), 0);
  sleepFor(1s);
  ASSERT_EQ(startWorker([] { EXPECT_EQ(device_cancelTransaction(), 0); }), 0);
  sleepFor(50ms);
  sent();
  EXPECT_EQ(sell(), 0x0B);
  EXPECT_EQ(sent().front(), "05-01");
}

TEST_F(Unified, ASilentCancelLeavesTheModeAsItWas) {
  connect(NVK_DEVICE_VAQ2);
  const FlagScope read{isMSRBusy};
  EXPECT_EQ(device_setCancelTransactionMode(2), 0);
  EXPECT_EQ(device_cancelTransactionSilent(2), 5);
  EXPECT_EQ(device_cancelTransactionSilent(1), 0);
  EXPECT_EQ(device_cancelTransaction(), 0);
  EXPECT_EQ(device_setCancelTransactionMode(1), 1);
  EXPECT_EQ(device_cancelTransactionSilent(0), 0);
  EXPECT_EQ(device_cancelTransaction(), 0);
  EXPECT_EQ(sent(), (Texts{"05-01 01", "05-01", "05-01", "05-01 01"}));
}

TEST_F(Unified, ACloseOrARemovalEndsTheWaitSilentlyAndTheNextSaleWorks) {
  const std::function<void()> losses[] = {[] { device_close(); },
                                          [&] {
                                            unplug(reader());
                                            winCallback(0);
                                          }};
  for (const int type : {kTz, kTz9}) {
    for (const auto& lose : losses) {
      listenTo(type).on("02-", {ok(kCard)});
      reader().once("02-", {});
      reader().on("60-14", {ok("00")});
      ASSERT_EQ(sell(), 0);
      sleepFor(1s);
      // Registered again at once, the callbacks would hear of a late failure.
      lose();
      listen();
      EXPECT_TRUE(awaitWorkers(1s));
      EXPECT_EQ(delivered(), Texts{});

      replug(reader());
      winCallback(1);
      device_init();
      listen();
      ASSERT_EQ(sell(), 0);
      EXPECT_EQ(outcome(), Texts{kCardRead});
    }
  }
}

TEST_F(Unified, TheLastResultCanBeReadAgain) {
  const auto card = std::make_shared<CardData>();
  const auto read = [&] { return device_getTransactionResults(card.get()); };
  const struct {
    Replies replies;
    int result;
    std::string record;
  } cases[] = {{{ok(kCard)}, 0, kCardRead},          {{ok()}, 0, "data"},
               {{status('0', kCard)}, 0, kCardRead}, {{status(0x0A, kCard)}, 0x0A, "data"},
               {{status(0x0B)}, 0, kCardRead},       {{}, 2, "data"}};
  for (const auto& [replies, result, record] : cases) {
    connect(kTz).on("03-40", replies);
    reader().on("03-00", {status(0x23, kCard)});
    EXPECT_EQ(read(), result);
    EXPECT_EQ(describe({CARD_EVENT_DATA, card}), record);
  }
  EXPECT_EQ(device_getTransactionResults(nullptr), 5);
  expectByReader(read, {{{1, 9}, {}, 10}, {{21}, {}, 2}});
}

TEST_F(Unified, ALoyaltySaleAddsItsTagsAndIsCancelledWhereItRuns) {
  const auto start = [](const In& tags, int interfaceMode, int loyaltyMode) {
    return loyalty_startTransaction(1.50, 0.25, 9, 30, tags.data(), tags.length(), interfaceMode,
                                    loyaltyMode);
  };
  listenTo(NVK_DEVICE_VAQ2).on("02-40", Replies{});
  EXPECT_EQ(start({""}, 0, 0), 2);
  isTZ7190 = true;
  EXPECT_EQ(start({""}, 2, 0), 5);
  EXPECT_EQ(start({""}, 0, 2), 5);

  ASSERT_EQ(start({""}, 0, 3), 0);
  sleepFor(1s);
  EXPECT_EQ(loyalty_cancelTransactionSilent(1), 0);
  EXPECT_EQ(outcome(), Texts{"cancelled"});
  EXPECT_EQ(sent(), (Texts{"02-40 " + plain("1E DFEF37 01 01  DFEC0A 01 03" + kSale), "05-01 01"}));

  reader().on("02-40", {status(0x0B)});
  EXPECT_EQ(start({"DFEC0A 01 01"}, 1, 0), 0x0B);
  const Texts requests = sent();
  ASSERT_EQ(requests.size(), 1U) << "no 61-17 precedes a loyalty sale";
  EXPECT_TRUE(requests[0].ends_with(plain("DFEC0A 01 01  DFEF37 01 05"))) << requests[0];
  EXPECT_EQ(sell(), 0x0B);
  EXPECT_EQ(sent().front(), "61-17");
}

}  // namespace
}  // namespace nvk::test
