#include <cstring>
#include <semaphore>
#include <thread>

#include "simulator/chip_card.h"
#include "tests/harness/sdk_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using CardReads = SdkTest;

/// The data of a reply with a card; the TZ9120 has the masked track 2 under a tag of its own.
std::string cardWith(const std::string& track) {
  return "01 FFEE14 A1 0B" + ascii(track) + "DFEF18 A1 0B" + ascii(track);
}

const std::string kCard = cardWith(";4111****1?");
const std::string kTessolyPoll = "7346510130";

/// Counts the swipe's own polls apart from anything else that went out.
Texts withoutPolls(Texts sent) {
  std::erase(sent, kTessolyPoll);
  return sent;
}

std::string nextTrack() {
  const auto [event, card] = deliveries<CardData>().next();
  EXPECT_EQ(event, CARD_EVENT_DATA);
  return {card->track2, card->track2 + card->track2Len};
}

/// A read counts as running until its callback has returned, and so does a chip sale that it
/// started until its thread has ended. The UXA side's code for both is 5.
int startWhenFree(const std::function<int()>& start) {
  int result = 0;
  sleepUntil(5s, [&] { return (result = start()) != 148 && result != 151 && result != 5; });
  return result;
}

TEST_F(CardReads, ATapACancelledSaleAndASwipeFollowEachOther) {
  connect(NVK_DEVICE_TZ2140_USB).on("60-14", {ok("00")});
  ctls_registerCallBk([](int event, CardData card) { record(event, &card); });

  reader().once("02-40", {ok(kCard).after(50ms)});
  ASSERT_EQ(ctls_startTransaction(12.50, 0, 0, 30, nullptr, 0), 0);
  EXPECT_EQ(nextTrack(), ";4111****1?");

  sent();
  reader().once("02-40", {});
  ASSERT_EQ(startWhenFree([] { return device_startTransaction(9.99, 0, 0, 30, nullptr, 0); }), 0);
  reader().awaitRequest("02-40");
  EXPECT_EQ(device_cancelTransaction(), 0);
  EXPECT_EQ(deliveries<CardData>().next().event, CARD_EVENT_CANCELLED);

  reader().once("02-40", {ok(kCard).after(50ms)});
  ASSERT_EQ(startWhenFree([] { return msr_startMSRSwipe(30); }), 0);
  EXPECT_EQ(nextTrack(), ";4111****1?");
}

TEST_F(CardReads, AChipSaleIsRefusedAtOnceWhileATapWaits) {
  connect(NVK_DEVICE_TZ2140_USB);
  msr_registerCallBkp(record<CardData>);
  reader().once("02-40", {});
  ASSERT_EQ(ctls_startTransaction(12.50, 0, 0, 30, nullptr, 0), 0);
  reader().awaitRequest("02-40");
  sent();

  EXPECT_LT(
      durationOf([] { EXPECT_EQ(emv_startTransaction(12.50, 0, 2, 0, 30, nullptr, 0, 0), 151); }),
      100ms);
  EXPECT_EQ(sent(), Texts{});
  EXPECT_EQ(ctls_cancelTransaction(), 0);
  EXPECT_EQ(deliveries<CardData>().next().event, CARD_EVENT_CANCELLED);
}

TEST_F(CardReads, AReplyToACancelledReadIsNoCardOfTheNextRead) {
  const auto tap = [] { return ctls_startTransaction(55.00, 0, 0, 30, nullptr, 0); };
  const auto sale = [] { return device_startTransaction(55.00, 0, 0, 30, nullptr, 0); };
  const auto swipe = [] { return msr_startMSRSwipe(30); };
  const Reply lateCard = zrg(0x02, 0x00, kCard);
  const Reply lateRefusal = zrg(0x02, 0x0C);
  // All that the cancelled start still sends within its time: progress first, then the card.
  const Replies lateProgressAndCard{ok(), zrg(0x02, 0xA0).after(30ms), lateCard.after(100ms)};
  const struct {
    int type;
    int (*start)();
    int (*cancel)();
    Replies toCancel;  ///< The reader's answers to the cancel.
    Replies waiting;   ///< What it sends once the cancel is over.
  } cases[] = {
      {NVK_DEVICE_TZ2140_USB, tap, ctls_cancelTransaction, {ok(), lateCard.after(50ms)}, {}},
      {NVK_DEVICE_TZ2140_USB, tap, ctls_cancelTransaction, {ok()}, {lateCard}},
      {NVK_DEVICE_TZ9120, sale, device_cancelTransaction, {ok(), lateCard.after(50ms)}, {}},
      {NVK_DEVICE_TZ9120, sale, device_cancelTransaction, {ok()}, {lateCard}},
      {NVK_DEVICE_TZ2140_USB, tap, ctls_cancelTransaction, {ok()}, {lateRefusal}},
      {NVK_DEVICE_TZ2140_USB, sale, device_cancelTransaction, {ok(), lateRefusal.after(50ms)}, {}},
      {NVK_DEVICE_TZ2140_USB, tap, ctls_cancelTransaction, lateProgressAndCard, {}},
      {NVK_DEVICE_TZ2140_USB, sale, device_cancelTransaction, lateProgressAndCard, {}},
      {NVK_DEVICE_TZ9120, sale, device_cancelTransaction, lateProgressAndCard, {}},
      // The other reads and cancels that share that cancel.
      {NVK_DEVICE_VAQ2, tap, ctls_cancelTransaction, lateProgressAndCard, {}},
      {NVK_DEVICE_VAQ2, tap, emv_cancelTransaction, lateProgressAndCard, {}},
      {NVK_DEVICE_VAQ2, tap, device_cancelTransaction, lateProgressAndCard, {}},
      {NVK_DEVICE_TZ9120, tap, ctls_cancelTransaction, lateProgressAndCard, {}},
      {NVK_DEVICE_TZ2140_USB, swipe, msr_cancelMSRSwipe, lateProgressAndCard, {}},
      {NVK_DEVICE_TZ2140_USB, sale, emv_cancelTransaction, lateProgressAndCard, {}},
  };
  int number = 0;
  for (const auto& [type, start, cancel, toCancel, waiting] : cases) {
    SCOPED_TRACE("case " + std::to_string(number++));
    connect(type).on("60-14", {ok("00")});
    msr_registerCallBkp(record<CardData>);
    reader().once("02-", {});
    ASSERT_EQ(startWhenFree(start), 0);
    reader().awaitRequest("02-");
    reader().once("05-01", toCancel);
    ASSERT_EQ(cancel(), 0);
    EXPECT_EQ(deliveries<CardData>().next().event, CARD_EVENT_CANCELLED);
    reader().push(waiting);

    reader().once("02-", {ok(cardWith(";5555****2?")).after(200ms)});
    ASSERT_EQ(startWhenFree(start), 0);
    EXPECT_EQ(nextTrack(), ";5555****2?");
  }
}

TEST_F(CardReads, AChipSaleStartedFromTheEventOfACancelledReadGetsAllItsFrames) {
  const auto tap = [] { return ctls_startTransaction(1.00, 0, 0, 30, nullptr, 0); };
  const auto sale = [] { return device_startTransaction(1.00, 0, 0, 30, nullptr, 0); };
  const struct {
    int type;
    int (*start)();
    int (*cancel)();
  } cases[] = {{NVK_DEVICE_TZ2140_USB, tap, ctls_cancelTransaction},
               {NVK_DEVICE_TZ2140_USB, sale, device_cancelTransaction},
               {NVK_DEVICE_VAQ2, tap, device_cancelTransaction},
               {NVK_DEVICE_VAQ2, tap, emv_cancelTransaction}};
  int number = 0;
  for (const auto& [type, start, cancel] : cases) {
    SCOPED_TRACE("case " + std::to_string(number++));
    connect(type).on("60-14", {ok("00")});
    reader().on("02-", Replies{});
    // The sale's result comes while the cancel of the read may still be under way.
    reader().on("60-10", {status(0x63), chipResult(sim::ChipDialect::kZrg, 0x11).after(20ms)});
    emv_registerCallBk(recordEmv);
    msr_registerCallBkp([](int event, CardData*) {
      if (event == CARD_EVENT_CANCELLED) {
        events<int>().push(emv_startTransaction(1.00, 0, 2, 0, 30, nullptr, 0, 0));
      }
    });
    ASSERT_EQ(startWhenFree(start), 0);
    reader().awaitRequest("02-");
    sent();
    EXPECT_EQ(cancel(), 0);
    // It runs, as from any read's last callback, behind the cancel, which cannot end it.
    EXPECT_EQ(events<int>().next(), 99);
    const Texts after = sent();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], "05-01");
    EXPECT_EQ(after[1].substr(0, 5), "60-10");
    const auto result = events<EmvDelivery>().poll(1s);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->event, EMV_EVENT_RESULT);
    EXPECT_EQ(emv_cancelTransaction(), 0);
  }
}

TEST_F(CardReads, AChipSaleStartsFromTheLastCallbackOfEveryRead) {
  const auto tap = [] { return ctls_startTransaction(5.00, 0, 0, 30, nullptr, 0); };
  const auto sale = [] { return device_startTransaction(5.00, 0, 0, 30, nullptr, 0); };
  const auto swipe = [] { return msr_startMSRSwipe(30); };
  const std::string stripe = "00 01 00  00 05 00  00 0000" + ascii(";4*1?");
  const struct {
    int type;
    int (*start)();
    std::string request;  ///< The start's.
    Replies replies;
    std::string chipStart;
  } cases[] = {
      {NVK_DEVICE_TZ2140_USB, tap, "02-40", {status(0xA3)}, "60-10"},
      {NVK_DEVICE_VAQ2, tap, "02-40", {status(0xA3)}, "60-10"},
      {NVK_DEVICE_TZ2140_USB, tap, "02-40", {ok(kCard)}, "60-10"},
      {NVK_DEVICE_TZ2140_USB, sale, "02-40", {ok(kCard)}, "60-10"},
      {NVK_DEVICE_TZ2140_USB, swipe, "02-40", {ok(kCard)}, "60-10"},
      {NVK_DEVICE_TESSOLY_HID, swipe, kTessolyPoll, {ack(stripe)}, "724605"},
  };
  int number = 0;
  for (const auto& [type, start, request, replies, chipStart] : cases) {
    SCOPED_TRACE("case " + std::to_string(number++));
    connect(type).on("60-14", {ok("00")});
    reader().on(request, replies);
    msr_registerCallBkp([](int, CardData*) {
      events<int>().push(emv_startTransaction(1.00, 0, 2, 0, 30, nullptr, 0, 0));
    });
    ASSERT_EQ(startWhenFree(start), 0);
    const int code = events<int>().next();
    EXPECT_NE(code, 151);
    EXPECT_NE(code, 148);
    EXPECT_NO_THROW(reader().awaitRequest(chipStart));
  }
}

TEST_F(CardReads, AChipSaleThatBecomesATapStartsFromTheLastCallbackOfATap) {
  connect(NVK_DEVICE_VAQ2).on("60-14", {ok("00")});
  reader().once("02-40", {ok(kCard)});
  reader().on("02-40", Replies{});
  msr_registerCallBkp([](int event, CardData* card) {
    record(event, card);
    static const In contactless{"DFEF370103"};
    if (event == CARD_EVENT_DATA) {
      events<int>().push(emv_startTransaction(1.00, 0, 2, 0x8000, 30, contactless.data(),
                                              contactless.length(), 0));
    }
  });
  ASSERT_EQ(ctls_startTransaction(1.00, 0, 0, 30, nullptr, 0), 0);
  EXPECT_EQ(nextTrack(), ";4111****1?");
  EXPECT_EQ(events<int>().next(), 0);
  EXPECT_EQ(ctls_cancelTransaction(), 0);
  EXPECT_EQ(deliveries<CardData>().next().event, CARD_EVENT_CANCELLED);
}

/// A sale that another thread starts while a read's last callback runs, or before the swipe that
/// answered a chip start has been delivered, is refused as busy and sends nothing: else that card
/// would reach the callbacks after the new sale's start had gone out.
TEST_F(CardReads, NoOtherThreadsSaleStartsBeforeTheLastCardHasBeenDelivered) {
  static std::binary_semaphore leave{0};
  const auto chipSale = [] { return emv_startTransaction(1.00, 0, 2, 0, 30, nullptr, 0, 0); };
  const auto unifiedSale = [] { return device_startTransaction(1.00, 0, 0, 30, nullptr, 0); };
  const struct {
    int type;
    std::function<int()> read;
    std::string request;  ///< The read's, which the card answers.
    std::function<int()> next;
  } cases[] = {
      {NVK_DEVICE_TZ2140_USB, [] { return ctls_startTransaction(1.00, 0, 0, 30, nullptr, 0); },
       "02-40", chipSale},
      {NVK_DEVICE_TZ2140_USB, [] { return msr_startMSRSwipe(30); }, "02-40", chipSale},
      // A swipe that answers a chip start is delivered on the starting thread.
      {NVK_DEVICE_VAQ2, chipSale, "60-10", unifiedSale},
      {NVK_DEVICE_VAQ2, chipSale, "60-10", chipSale},
  };
  int number = 0;
  for (const auto& [type, read, request, next] : cases) {
    SCOPED_TRACE("case " + std::to_string(number++));
    connect(type).on("60-14", {ok("00")});
    reader().on(request, {ok(kCard)});
    msr_registerCallBkp([](int event, CardData* card) {
      record(event, card);
      leave.acquire();
    });
    std::thread reading{[&read] { events<int>().push(startWhenFree(read)); }};
    EXPECT_EQ(nextTrack(), ";4111****1?");
    sent();
    EXPECT_EQ(next(), 151);
    EXPECT_EQ(sent(), Texts{});
    msr_registerCallBkp(record<CardData>);
    leave.release();
    reading.join();
    EXPECT_EQ(events<int>().next(), 0);
    EXPECT_EQ(startWhenFree(next), 0);
  }
}

/// A start that a swipe answers is over when it returns: the swipe has reached the callbacks, and
/// the next sale, made at once, runs.
TEST_F(CardReads, AChipStartAnsweredByASwipeIsOverWhenItReturns) {
  const auto chipSale = [] { return emv_startTransaction(1.00, 0, 2, 0, 30, nullptr, 0, 0); };
  const struct {
    int type;
    Reply swipe;
    int code;  ///< The start's.
  } cases[] = {{NVK_DEVICE_VAQ2, status(0x23, kCard), 35},
               {NVK_DEVICE_VAQ2, ok(kCard), 0},
               {NVK_DEVICE_TZ2140_USB, status(0x23, kCard), 35}};
  int number = 0;
  for (const auto& [type, swipe, code] : cases) {
    SCOPED_TRACE("case " + std::to_string(number++));
    connect(type).on("60-14", {ok("00")});
    reader().once("60-10", {swipe});
    reader().on("60-10", {status(0x63)});
    // An application that takes its time over the card.
    msr_registerCallBkp([](int event, CardData* card) {
      record(event, card);
      sleepFor(200ms);
    });
    ASSERT_EQ(chipSale(), code);
    const std::optional<Delivery<CardData>> card = deliveries<CardData>().poll();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->event, CARD_EVENT_DATA);
    EXPECT_EQ(chipSale(), 99);
    EXPECT_EQ(emv_cancelTransaction(), 0);
    EXPECT_FALSE(deliveries<CardData>().poll(300ms));
  }
}

/// A TZ9120's unified read may end with the chip's result or a request in place of a card: that is
/// its last callback, from which a chip sale starts as from any read's.
TEST_F(CardReads, AChipSaleStartsFromTheEmvCallbackThatEndsATz9120UnifiedRead) {
  connect(NVK_DEVICE_TZ9120);
  reader().once("02-05", {status(0x30, "00 9F02 06 000000000150")});
  reader().on("02-05", Replies{});
  static std::atomic<bool> first;
  first = true;
  emv_registerCallBk([](int readerType, int event, const uint8_t* data, int dataLen,
                        EMVTransactionData* result, EMVCallbackRecord* request, int code) {
    recordEmv(readerType, event, data, dataLen, result, request, code);
    if (first.exchange(false)) {
      events<int>().push(emv_startTransaction(1.00, 0, 2, 0, 30, nullptr, 0, 0));
    }
  });
  ASSERT_EQ(device_startTransaction(1.50, 0, 0, 30, nullptr, 0), 0);
  EXPECT_EQ(events<EmvDelivery>().next().event, EMV_EVENT_RESULT);
  EXPECT_EQ(events<int>().next(), 0);
  EXPECT_NO_THROW(reader().awaitRequest("02-05"));
  EXPECT_NO_THROW(reader().awaitRequest("02-05"));
  EXPECT_EQ(emv_cancelTransaction(), 0);
}

/// The read tap sees the reply to a chip start on the starting thread, once the link is free again
/// and before the swipe in that reply has been delivered. A sale that another thread starts just
/// then is refused and sends nothing.
TEST_F(CardReads, NoOtherThreadsSaleStartsBetweenAChipStartsSwipeAndItsDelivery) {
  static std::atomic<bool> armed;
  static std::function<int()> next;
  const auto chipSale = [] { return emv_startTransaction(1.00, 0, 2, 0, 30, nullptr, 0, 0); };
  const auto unifiedSale = [] { return device_startTransaction(1.00, 0, 0, 30, nullptr, 0); };
  const struct {
    int type;
    std::function<int()> next;
  } cases[] = {{NVK_DEVICE_TZ2140_USB, chipSale},
               {NVK_DEVICE_TZ2140_USB, unifiedSale},
               {NVK_DEVICE_VAQ2, chipSale},
               {NVK_DEVICE_VAQ2, unifiedSale}};
  int number = 0;
  for (const auto& test : cases) {
    SCOPED_TRACE("case " + std::to_string(number++));
    connect(test.type).on("60-14", {ok("00")});
    reader().once("60-10", {ok(kCard)});
    msr_registerCallBkp(record<CardData>);
    next = test.next;
    armed = true;
    registerLogCallBk(nullptr, [](const uint8_t* frame, int length) {
      const bool answersChipStart = length > 11 && frame[10] == 0x60 && frame[11] == 0x00;
      if (!answersChipStart || !armed.exchange(false)) return;
      std::thread{[] { events<int>().push(next()); }}.join();
    });

    EXPECT_EQ(startWhenFree(chipSale), 0);
    EXPECT_EQ(nextTrack(), ";4111****1?");
    registerLogCallBk(nullptr, nullptr);
    EXPECT_EQ(events<int>().next(), 151);
    const Texts requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].starts_with("60-10"));
  }
}

/// A chip start waits for the reader's answer, which may be a swipe: meanwhile another thread's
/// sale is refused as during a read, and sends nothing.
TEST_F(CardReads, NoOtherThreadsSaleStartsWhileAChipStartWaitsForItsAnswer) {
  const struct {
    int (*start)();
    int refusal;
  } others[] = {
      {[] { return emv_startTransaction(1.00, 0, 2, 0, 30, nullptr, 0, 0); }, 151},
      {[] { return device_startTransaction(1.00, 0, 0, 30, nullptr, 0); }, 151},
      {[] { return ctls_startTransaction(1.00, 0, 0, 30, nullptr, 0); }, 151},
      {[] { return msr_startMSRSwipe(30); }, 148},
  };
  for (const int type : {NVK_DEVICE_TZ2140_USB, NVK_DEVICE_VAQ2}) {
    SCOPED_TRACE("type " + std::to_string(type));
    connect(type).on("60-14", {ok("00")});
    reader().on("05-01", {ok()});
    reader().once("60-10", Replies{});
    std::thread waiting{
        [] { events<int>().push(emv_startTransaction(1.00, 0, 2, 0, 30, nullptr, 0, 0)); }};
    reader().awaitRequest("60-10");
    sent();
    for (const auto& [start, refusal] : others) EXPECT_EQ(start(), refusal);
    EXPECT_EQ(sent(), Texts{});
    EXPECT_EQ(emv_cancelTransaction(), 0);
    EXPECT_EQ(events<int>().next(), 150);
    waiting.join();
  }
}

/// A chip start that passed its checks before a cancel began, and then waits for the link behind
/// that cancel, goes out after it: the cancel is not its own, and the start's wait does not end at
/// it. The start's send tap lets the cancel take the link first, and the cancel's read tap gives
/// the start its chance to go out while the cancel is being finished.
TEST_F(CardReads, AChipStartThatWaitsBehindACancelRunsAfterIt) {
  static sim::Reader* played;
  static int (*cancel)();
  static std::atomic<int> stage;
  static std::atomic<bool> startReturned;
  const struct {
    int type;
    int (*cancel)();
  } cases[] = {{NVK_DEVICE_TZ2140_USB, device_cancelTransaction},
               {NVK_DEVICE_TZ2140_USB, emv_cancelTransaction},
               {NVK_DEVICE_VAQ2, device_cancelTransaction}};
  int number = 0;
  for (const auto& test : cases) {
    SCOPED_TRACE("case " + std::to_string(number++));
    connect(test.type).on("60-14", {ok("00")});
    played = &reader();
    reader().on("05-01", {ok()});
    reader().once(
        "60-10", {status(0x63).after(50ms), chipResult(sim::ChipDialect::kZrg, 0x11).after(100ms)});
    emv_registerCallBk(recordEmv);
    cancel = test.cancel;
    stage = 0;
    startReturned = false;
    registerLogCallBk(
        [](const uint8_t* frame, int length) {
          const bool isChipStart = length > 11 && frame[10] == 0x60 && frame[11] == 0x10;
          if (!isChipStart || stage.exchange(1) != 0) return;
          std::thread{[] { events<int>().push(cancel()); }}.detach();
          played->awaitRequest("05-01");
        },
        [](const uint8_t* frame, int length) {
          const bool answersCancel = length > 11 && frame[10] == 0x05;
          if (!answersCancel || stage.exchange(2) != 1) return;
          sleepUntil(500ms, [] { return startReturned.load(); });
        });

    const int started = emv_startTransaction(1.00, 0, 2, 0, 30, nullptr, 0, 0);
    startReturned = true;
    EXPECT_EQ(started, 99);
    EXPECT_EQ(events<int>().next(), 0);
    registerLogCallBk(nullptr, nullptr);
    const Texts requests = sent();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], "05-01");
    EXPECT_TRUE(requests[1].starts_with("60-10"));
    const auto result = events<EmvDelivery>().poll(1s);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->event, EMV_EVENT_RESULT);
  }
}

TEST_F(CardReads, AChipStartThatAUxaReadersCancelOvertakesIsNotSent) {
  static sim::Reader* played;
  static std::atomic<bool> cancelStarted;
  connect(NVK_DEVICE_TESSOLY_HID);
  played = &reader();
  cancelStarted = false;
  reader().on("724606", {ack().after(50ms)});
  reader().once("72460501", {});
  // Once the start has been shown to the send tap, its cancel goes out first and holds the link
  // until the reader answers; the start gets the link next.
  registerLogCallBk(
      [](const uint8_t* frame, int length) {
        const bool isChipStart = length > 6 && std::memcmp(frame + 3, "\x72\x46\x05\x01", 4) == 0;
        if (!isChipStart || cancelStarted.exchange(true)) return;
        std::thread{[] { events<int>().push(emv_cancelTransaction()); }}.detach();
        played->awaitRequest("724606");
      },
      nullptr);

  EXPECT_EQ(emv_startTransaction(1.00, 0, 2, 0, 30, nullptr, 0, 0), 8);
  EXPECT_EQ(events<int>().next(), 0);
  registerLogCallBk(nullptr, nullptr);
  const Texts requests = sent();
  EXPECT_EQ(std::ranges::count(requests, "724606"), 1);
  EXPECT_EQ(
      std::ranges::count_if(
          requests, [](const std::string& request) { return request.starts_with("72460501"); }),
      0);
}

/// A cancel that a callback calls during the read is refused, as any command there, and the read
/// goes on as if it had not been called: the reader was told nothing.
TEST_F(CardReads, ACancelRefusedInACallbackDuringAReadLeavesTheReadRunning) {
  const struct {
    int (*cancel)();
  } cases[] = {{ctls_cancelTransaction}, {device_cancelTransaction}, {emv_cancelTransaction}};
  int number = 0;
  for (const auto& test : cases) {
    SCOPED_TRACE("case " + std::to_string(number++));
    connect(NVK_DEVICE_TZ2140_USB).on("60-14", {ok("00")});
    msr_registerCallBkp(record<CardData>);
    static int (*cancel)();
    cancel = test.cancel;
    device_registerCardStatusFrontSwitchCallBk([](uint8_t) { events<int>().push(cancel()); });
    reader().once("02-", {zrg(0xF2, 0x00, "01").after(50ms), ok(kCard).after(150ms)});
    ASSERT_EQ(startWhenFree([] { return ctls_startTransaction(1.00, 0, 0, 30, nullptr, 0); }), 0);
    EXPECT_EQ(events<int>().next(), 10);
    EXPECT_EQ(nextTrack(), ";4111****1?");
    device_registerCardStatusFrontSwitchCallBk(nullptr);
    const Texts requests = sent();
    EXPECT_EQ(std::ranges::count(requests, "05-01"), 0);
  }
}

/// The cancel of the work that a removal interrupted does nothing there either.
TEST_F(CardReads, TheCancelOfInterruptedWorkInACallbackDuringAReadLeavesTheReadRunning) {
  connect(NVK_DEVICE_TZ2140_USB).on("60-14", {ok("00")});
  msr_registerCallBkp(record<CardData>);
  device_registerCardStatusFrontSwitchCallBk([](uint8_t) {
    hotplug_cancelTransactions();
    events<int>().push(1);
  });
  reader().once("02-", {zrg(0xF2, 0x00, "01").after(50ms), ok(kCard).after(150ms)});
  ASSERT_EQ(startWhenFree([] { return ctls_startTransaction(1.00, 0, 0, 30, nullptr, 0); }), 0);
  EXPECT_EQ(events<int>().poll(5s), 1);
  const auto card = deliveries<CardData>().poll(5s);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->event, CARD_EVENT_DATA);
  device_registerCardStatusFrontSwitchCallBk(nullptr);
  EXPECT_EQ(std::ranges::count(sent(), "05-01"), 0);
}

/// The same on a Tessoly, whose swipe cancel waits and then sends a command of its own: a card
/// event that comes during a poll is delivered on the swipe's thread, where that command cannot go
/// out, so the cancel must not end the swipe that the reader still runs.
TEST_F(CardReads, ATessolySwipeCancelRefusedInACallbackDuringAPollLeavesTheSwipeRunning) {
  const std::string stripe = "00 01 00  00 05 00  00 0000" + ascii(";4*1?");
  connect(NVK_DEVICE_TESSOLY_HID);
  msr_registerCallBkp(record<CardData>);
  emv_registerCallBk(
      [](int, int event, const uint8_t*, int, EMVTransactionData*, EMVCallbackRecord*, int) {
        if (event == EMV_EVENT_CARD) events<int>().push(msr_cancelMSRSwipe());
      });
  reader().once(kTessolyPoll,
                {raw("02 04 00 4E 20 00 01 00 00 00").after(50ms), ack(stripe).after(150ms)});
  ASSERT_EQ(msr_startMSRSwipe(20), 0);
  EXPECT_EQ(events<int>().poll(5s), 10);
  const auto card = deliveries<CardData>().poll(5s);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->event, CARD_EVENT_DATA);
  EXPECT_EQ(std::string(card->record->track2, card->record->track2 + card->record->track2Len),
            ";4*1?");
  EXPECT_EQ(std::ranges::count(sent(), "7353011A0130"), 0);
}

/// A reader that arrives while another is open stays closed, and nothing of the open one's was
/// interrupted: its PIN entry or swipe goes on, untold, to the cardholder's answer.
TEST_F(CardReads, AnotherReaderArrivingLeavesThePinEntryOrSwipeOfTheOpenOneRunning) {
  const std::string stripe = "00 01 00  00 05 00  00 0000" + ascii(";4*1?");
  const struct {
    const char* work;
    int type;
    std::string firstRequest;
    std::string stop;
  } cases[] = {
      {"PIN capture", NVK_DEVICE_VAQ2, "62-01", "62-00"},
      {"swipe", NVK_DEVICE_TESSOLY_HID, kTessolyPoll, "7353011A0130"},
  };
  registerHotplugCallBk([](int type, int arrived) {
    events<Texts>().push({std::to_string(type), std::to_string(arrived)});
  });
  for (const auto& [work, type, firstRequest, stop] : cases) {
    SCOPED_TRACE(work);
    connect(type).on(kTessolyPoll, {ack()});
    pin_registerCallBk(record<PINData>);
    msr_registerCallBkp(record<CardData>);
    const In pan{ascii("4111111111111111")};
    if (type == NVK_DEVICE_VAQ2) {
      ASSERT_EQ(pin_capturePin(30, 0x01, pan.data(), pan.length(), 4, 12, "Enter PIN", 9), 0);
    } else {
      ASSERT_EQ(msr_startMSRSwipe(20), 0);
    }
    reader().awaitRequest(firstRequest);

    Reader& arriving = plug(product::kTz2140Usb);
    winCallback(1);
    EXPECT_EQ(events<Texts>().next(), (Texts{std::to_string(type), "1"}));
    EXPECT_FALSE(deliveries<PINData>().poll(500ms));
    EXPECT_FALSE(deliveries<CardData>().poll(0ms));
    EXPECT_EQ(std::ranges::count(sent(), stop), 0);
    EXPECT_EQ(arriving.takeRequests(), Texts{});
    unplug(arriving);

    if (type == NVK_DEVICE_VAQ2) {
      reader().push({zrg(0x62, 0,
                         "00" + ascii("FFFF9876543210E00001"
                                      "0123456789ABCDEF"))});
      EXPECT_EQ(deliveries<PINData>().next().event, PIN_EVENT_DATA);
    } else {
      reader().once(kTessolyPoll, {ack(stripe)});
      EXPECT_EQ(nextTrack(), ";4*1?");
    }
    // The next arrival would come within the time in which a burst of plug events counts as one.
    sleepFor(301ms);
  }
}

/// A swipe's cancel takes its pause and the reader's answer to its stop, or the command timeout
/// when the reader leaves that unanswered.
TEST_F(CardReads, ASwipesCancelTakesItsPauseAndTheAnswerToItsStop) {
  const struct {
    const char* reader;
    int type;
    std::string start;
    std::string stop;
    Replies answers;
    Millis pause;
    Millis unanswered;  ///< The command timeout, when the stop goes unanswered.
  } cases[] = {
      {"Tessoly", NVK_DEVICE_TESSOLY_HID, kTessolyPoll, "7353011A0130", {ack()}, 300ms, 0ms},
      {"Tessoly", NVK_DEVICE_TESSOLY_HID, kTessolyPoll, "7353011A0130", {}, 300ms, 1s},
      {"VAQ2", NVK_DEVICE_VAQ2, "02-40", "05-01", {ok()}, 150ms, 0ms},
      {"VAQ2", NVK_DEVICE_VAQ2, "02-40", "05-01", {}, 150ms, 1s},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string{row.reader} + (row.answers.empty() ? ", unanswered" : ""));
    connect(row.type).on(kTessolyPoll, {ack()});
    reader().on("02-40", Replies{});
    reader().on(row.stop, row.answers);
    ASSERT_EQ(config_setCmdTimeOutDuration(1000), 0);
    msr_registerCallBkp(record<CardData>);
    ASSERT_EQ(msr_startMSRSwipe(20), 0);
    reader().awaitRequest(row.start);

    const Millis took = durationOf([] { EXPECT_EQ(msr_cancelMSRSwipe(), 0); });
    EXPECT_GE(took, row.pause + row.unanswered);
    EXPECT_LT(took, 400ms + row.unanswered + 100ms);
    EXPECT_EQ(deliveries<CardData>().next().event, CARD_EVENT_CANCELLED);
    EXPECT_EQ(std::ranges::count(sent(), row.stop), 1);
  }
}

/// From another thread the cancel waits for a command that holds the link and does not take its
/// reply; the reader is told once, and the swipe ends cancelled.
TEST_F(CardReads, ATessolySwipeCancelWaitsForACommandOnTheLinkAndTellsTheReader) {
  connect(NVK_DEVICE_TESSOLY_HID).on(kTessolyPoll, {ack()});
  msr_registerCallBkp(record<CardData>);
  reader().once("7201", {ack("AA").after(600ms)});
  reader().once("7353011A0130", {ack("BB")});
  ASSERT_EQ(msr_startMSRSwipe(20), 0);
  reader().awaitRequest(kTessolyPoll);
  sent();
  std::jthread command{[] {
    Out out;
    events<int>().push(DoUXACMD_str("7201", out.data(), &out.length));
    events<std::string>().push(out.hex());
  }};
  reader().awaitRequest("7201");
  EXPECT_EQ(msr_cancelMSRSwipe(), 0);
  EXPECT_EQ(events<int>().poll(5s), 0);
  EXPECT_EQ(events<std::string>().poll(5s), "06AA");
  const auto end = deliveries<CardData>().poll(5s);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->event, CARD_EVENT_CANCELLED);
  EXPECT_EQ(withoutPolls(sent()), (Texts{"7201", "7353011A0130"}));
}

/// So too a chip cancel on the UXA readers, whose listener delivers the reader's card events: a
/// cancel that ended the transaction there would leave the reader running it, and its result lost.
TEST_F(CardReads, AUxaChipCancelRefusedInACallbackDuringAReadLeavesTheSaleRunning) {
  const std::string cardEvent = "02 04 00 4E 20 00 01 00 00 00";
  const struct {
    int type;
    ChipDialect dialect;
    Replies accepted;
  } cases[] = {{NVK_DEVICE_TESSOLY_HID, ChipDialect::kUxa, {ack()}},
               {NVK_DEVICE_HALVARD_PRO, ChipDialect::kHalvard, {}}};
  for (const auto& [type, dialect, accepted] : cases) {
    SCOPED_TRACE("type " + std::to_string(type));
    connect(type);
    emv_registerCallBk([](int readerType, int event, const uint8_t* data, int length,
                          EMVTransactionData* result, EMVCallbackRecord* request, int code) {
      if (event == EMV_EVENT_CARD) return events<int>().push(emv_cancelTransaction());
      recordEmv(readerType, event, data, length, result, request, code);
    });
    Replies replies = accepted;
    replies.push_back(raw(cardEvent).after(50ms));
    replies.push_back(chipResult(dialect, chip::kDeclined, "9C0100").after(300ms));
    reader().once("72460501", replies);
    EXPECT_EQ(emv_startTransaction(1.00, 0, 2, 0, 30, nullptr, 0, 0), 0);
    EXPECT_EQ(events<int>().poll(5s), 10);
    const auto outcome = events<EmvDelivery>().poll(5s);
    ASSERT_TRUE(outcome && outcome->result);
    EXPECT_EQ(outcome->result->resultCode, chip::kDeclined);
    const Texts requests = sent();
    EXPECT_EQ(
        std::ranges::count_if(
            requests, [](const std::string& request) { return request.starts_with("724606"); }),
        0);
  }
}

TEST_F(CardReads, AChipSaleStartsFromTheCallbackOfASwipeThatAnsweredAChipStart) {
  for (const int type : {NVK_DEVICE_TZ2140_USB, NVK_DEVICE_VAQ2}) {
    SCOPED_TRACE("type " + std::to_string(type));
    connect(type).on("60-14", {ok("00")});
    reader().once("60-10", {ok(kCard)});
    reader().on("60-10", Replies{});
    static std::atomic<bool> first;
    first = true;
    msr_registerCallBkp([](int event, CardData* card) {
      record(event, card);
      if (!first.exchange(false)) return;
      events<int>().push(emv_startTransaction(1.00, 0, 2, 0, 30, nullptr, 0, 0));
    });
    std::thread starting{
        [] { events<int>().push(emv_startTransaction(1.00, 0, 2, 0, 30, nullptr, 0, 0)); }};
    EXPECT_EQ(nextTrack(), ";4111****1?");
    int starts = 0;
    sleepUntil(5s, [&] {
      starts += static_cast<int>(std::ranges::count_if(
          sent(), [](const std::string& request) { return request.starts_with("60-10"); }));
      return starts == 2;
    });
    ASSERT_EQ(starts, 2);
    EXPECT_EQ(emv_cancelTransaction(), 0);
    starting.join();
    std::vector<int> codes{events<int>().next(), events<int>().next()};
    std::ranges::sort(codes);
    EXPECT_EQ(codes, (std::vector<int>{0, 150})) << codes[0] << " " << codes[1];
  }
}

TEST_F(CardReads, AVaq2InAutoPollKeepsWhatItPushesWhileACommandIsOnTheWire) {
  connect(NVK_DEVICE_VAQ2).on("60-14", {ok("00")});
  msr_registerCallBkp(record<CardData>);
  ASSERT_EQ(device_setPollMode(0), 0);
  const auto slotStatus = [] {
    uint8_t slot = 0;
    EXPECT_EQ(icc_getICCReaderStatus(&slot), 0);
  };
  const auto pushedTrack = []() -> std::string {
    const auto delivery = deliveries<CardData>().poll(2s);
    if (!delivery) return "none";
    const CardData& card = *delivery->record;
    return {card.track2, card.track2 + card.track2Len};
  };

  // Before the reply, where the reply read meets it.
  reader().once("60-14", {zrg(0x02, 0x57, cardWith(";4000****1?")), ok("00").after(20ms)});
  slotStatus();
  EXPECT_EQ(pushedTrack(), ";4000****1?");

  // Behind the reply, where the next command's drain may meet it.
  reader().once("60-14", {ok("00"), zrg(0x02, 0x57, cardWith(";4000****2?"))});
  slotStatus();
  slotStatus();
  EXPECT_EQ(pushedTrack(), ";4000****2?");

  // An inserted card starts a chip sale.
  reader().once("60-14", {raw("03 A3 01"), ok("00").after(20ms)});
  slotStatus();
  EXPECT_NO_THROW(reader().awaitRequest("60-10"));
}

/// The next delivery of a kind, given a few seconds to come.
template <typename Record>
Delivery<Record> soon() {
  auto delivery = deliveries<Record>().poll(3s);
  if (!delivery) throw std::runtime_error{"no delivery came"};
  return std::move(*delivery);
}

TEST_F(CardReads, WhatAVaq2InAutoPollSendsUnaskedDuringACommandGoesWhereItWouldWhileIdle) {
  connect(NVK_DEVICE_VAQ2).on("60-14", {ok("00")});
  msr_registerCallBkp(record<CardData>);
  pin_registerCallBk(record<PINData>);
  lcd_registerCallBk(record<LCDEventData>);
  ASSERT_EQ(device_setPollMode(0), 0);
  // Each ahead of the reply to a slot status read, which the reply read meets.
  const auto duringACommand = [this](Replies unasked) {
    unasked.push_back(ok("00").after(20ms));
    reader().once("60-14", unasked);
    uint8_t slot = 0;
    EXPECT_EQ(icc_getICCReaderStatus(&slot), 0);
  };
  const auto track = [](const Delivery<CardData>& card) {
    return std::string(card.record->track2, card.record->track2 + card.record->track2Len);
  };

  // The reader's progress, then the card that it read.
  duringACommand({zrg(0x02, 0xA0), zrg(0x02, 0x57, cardWith(";4000****1?"))});
  EXPECT_EQ(soon<CardData>().event, CARD_EVENT_READER_STATUS);
  EXPECT_EQ(track(soon<CardData>()), ";4000****1?");

  // A card behind a prompt, in the same reports.
  duringACommand(
      {raw(zrgFrame(0x61, 0x01, "03 0000") + zrgFrame(0x02, 0x57, cardWith(";4000****2?")))});
  EXPECT_EQ(track(soon<CardData>()), ";4000****2?");

  // A card behind the reply, in the same reports.
  reader().once("60-14",
                {raw(zrgFrame(0x60, 0x00, "00") + zrgFrame(0x02, 0x57, cardWith(";4000****5?")))});
  uint8_t slot = 0;
  EXPECT_EQ(icc_getICCReaderStatus(&slot), 0);
  EXPECT_EQ(track(soon<CardData>()), ";4000****5?");

  // A device message is a card of its own.
  const std::string message = ascii("<DvcMsg Ver=\"1.0\"/>");
  duringACommand({raw(message)});
  const Delivery<CardData> card = soon<CardData>();
  EXPECT_EQ(card.event, CARD_EVENT_DATA);
  EXPECT_EQ(hex(card.record->rawBytes, card.record->rawBytesLen), plain(message));

  // A key, and a display message.
  duringACommand({zrg(0x61, 0x03, "2A"), zrg(0x61, 0xFF, "0001 0002 4100 4200 07")});
  EXPECT_EQ(soon<PINData>().record->keyBytes[0], 0x2A);
  EXPECT_EQ(soon<LCDEventData>().record->eventValue, 7);

  // A card between the frames of a reply in several is no part of that reply.
  reader().once("03-07", {status(0x63, "DF0101"), zrg(0x02, 0x57, cardWith(";4000****3?")),
                          ok("DF0102").after(20ms)});
  Out groups;
  EXPECT_EQ(ctls_getAllConfigurationGroups(groups.data(), &groups.length), 0);
  EXPECT_EQ(groups.hex(), "DF0101DF0102");
  EXPECT_EQ(track(soon<CardData>()), ";4000****3?");

  // Behind the cancel of a tap, a device message is the cancelled tap's card. On demand, as a tap
  // has it, the thread goes on listening.
  reader().once("01-01", {ok()});
  ASSERT_EQ(device_setPollMode(1), 0);
  const auto tap = [] { return ctls_startTransaction(1.00, 0, 0, 30, nullptr, 0); };
  reader().once("02-", {});
  ASSERT_EQ(startWhenFree(tap), 0);
  reader().awaitRequest("02-");
  reader().once("05-01", {ok(), raw(message).after(50ms)});
  ASSERT_EQ(ctls_cancelTransaction(), 0);
  EXPECT_EQ(soon<CardData>().event, CARD_EVENT_CANCELLED);
  reader().once("02-", {ok(cardWith(";5555****2?")).after(200ms)});
  ASSERT_EQ(startWhenFree(tap), 0);
  EXPECT_EQ(track(soon<CardData>()), ";5555****2?");
}

TEST_F(CardReads, AVaq2InAutoPollKeepsWhatItPushesDuringACommandSentWholeOrFromACallback) {
  connect(NVK_DEVICE_VAQ2).on("60-14", {ok("00")});
  ASSERT_EQ(device_setPollMode(0), 0);
  const std::string reply = zrgFrame(0x60, 0x00, "00");
  const auto pushedAhead = [this](const std::string& track) {
    reader().once("60-14", {zrg(0x02, 0x57, cardWith(track)), ok("00").after(20ms)});
  };
  const auto nextPushed = []() -> std::string {
    const auto delivery = deliveries<CardData>().poll(2s);
    if (!delivery) return "none";
    return {delivery->record->track2, delivery->record->track2 + delivery->record->track2Len};
  };

  // The slot status read as a whole frame, in both forms.
  msr_registerCallBkp(record<CardData>);
  // A command's check value is in the other order than a reply's.
  const std::string request = ascii("Quorvane2") + "00 60 14 0000 32A1";
  const In frame{request};
  Out out;
  pushedAhead(";4000****1?");
  ASSERT_EQ(DoZRGCMD_str(0, 0, frame.data(), frame.length(), out.data(), &out.length, 0), 0);
  EXPECT_EQ(out.hex(), plain(reply));
  EXPECT_EQ(nextPushed(), ";4000****1?");
  pushedAhead(";4000****2?");
  out = Out{};
  ASSERT_EQ(DoDirectZRGCMD_str(plain(request).c_str(), out.data(), &out.length), 0);
  EXPECT_EQ(out.hex(), plain(reply));
  EXPECT_EQ(nextPushed(), ";4000****2?");

  // From the callback of a pushed card, on the auto-poll thread.
  static std::atomic<int> slotCode{-1};
  msr_registerCallBkp([](int event, CardData* card) {
    record(event, card);
    if (slotCode != -1) return;
    uint8_t slot = 0;
    slotCode = icc_getICCReaderStatus(&slot);
  });
  pushedAhead(";4000****4?");
  reader().push({zrg(0x02, 0x57, cardWith(";4000****3?"))});
  EXPECT_EQ(nextPushed(), ";4000****3?");
  EXPECT_EQ(nextPushed(), ";4000****4?");
  EXPECT_EQ(slotCode, 0);
}

TEST_F(CardReads, AVaq2InAutoPollDeliversACardWhoseReportsTheThreadBeganToReadBeforeACommand) {
  connect(NVK_DEVICE_VAQ2).on("60-14", {ok("00")});
  msr_registerCallBkp(record<CardData>);
  ASSERT_EQ(device_setPollMode(0), 0);

  // A card too long for one report, whose second report comes well after the first: the thread
  // has read the first, after at most its pause between reads, when the command asks for the link.
  const std::string track = ";4000000000000000=2912101000000000000?";
  const auto size = static_cast<uint8_t>(track.size());
  const std::string length = hex(&size, 1);
  const std::string card =
      "01 FFEE14 A1" + length + ascii(track) + "DFEF18 A1" + length + ascii(track);
  reader().push({zrg(0x02, 0x57, card).slowly(90ms)});
  sleepFor(45ms);
  uint8_t slot = 0;
  EXPECT_EQ(icc_getICCReaderStatus(&slot), 0);

  const auto delivery = deliveries<CardData>().poll(2s);
  ASSERT_TRUE(delivery) << "the card was lost";
  EXPECT_EQ(delivery->event, CARD_EVENT_DATA);
  EXPECT_EQ(
      std::string(delivery->record->track2, delivery->record->track2 + delivery->record->track2Len),
      track);
}

TEST_F(CardReads, AVaq2InAutoPollKeepsACommandWaitingOnlyBrieflyForAFrameThatTricklesIn) {
  connect(NVK_DEVICE_VAQ2).on("60-14", {ok("00")});
  msr_registerCallBkp(record<CardData>);
  ASSERT_EQ(device_setPollMode(0), 0);

  // The longest frame a ZRG header can announce, one report just inside the longest gap that the
  // thread waits for between two: at that pace its 66 reports take more than six seconds.
  constexpr size_t kLongestData = 4096 - 16;
  reader().push({zrg(0x02, 0x57, std::string(2 * kLongestData, 'A')).slowly(95ms)});
  sleepFor(45ms);
  uint8_t slot = 0;
  const Millis took = durationOf([&] { EXPECT_EQ(icc_getICCReaderStatus(&slot), 0); });
  EXPECT_LT(took, 1s);
  // What the thread had read of the frame is dropped, not handed on as a broken card.
  EXPECT_FALSE(deliveries<CardData>().poll(200ms));
}

TEST_F(CardReads, AVaq2InAutoPollLeavesACardOnTheLinkBehindAReplyThatSaysMoreFramesFollow) {
  connect(NVK_DEVICE_VAQ2).on("60-14", {ok("00")});
  msr_registerCallBkp(record<CardData>);
  ASSERT_EQ(device_setPollMode(0), 0);

  // Its caller may read the further frames: until its next command, the thread stays off the link.
  reader().once("2C-18", {status(0x63), zrg(0x02, 0x57, cardWith(";4000****1?")).after(20ms)});
  EXPECT_EQ(icc_powerOffICC(), 99);
  EXPECT_FALSE(deliveries<CardData>().poll(500ms));

  uint8_t slot = 0;
  EXPECT_EQ(icc_getICCReaderStatus(&slot), 0);
  const auto delivery = deliveries<CardData>().poll(2s);
  ASSERT_TRUE(delivery) << "the card was lost";
  EXPECT_EQ(
      std::string(delivery->record->track2, delivery->record->track2 + delivery->record->track2Len),
      ";4000****1?");
}

TEST_F(CardReads, AnAutoPollingReaderPushesACardAndThenCrashes) {
  connect(NVK_DEVICE_QUIBB_READER);
  msr_registerCallBkp(record<CardData>);
  ASSERT_EQ(device_setPollMode(0), 0);
  ASSERT_EQ(device_setBurstMode(1), 0);

  reader().push({zrg(0x02, 0x00, kCard), raw(ascii("\nR0 = 0\n"))});
  EXPECT_EQ(nextTrack(), ";4111****1?");
  EXPECT_EQ(deliveries<CardData>().next().event, CARD_EVENT_CORE_DUMP);
  EXPECT_EQ(contentOf("coreDump.txt"), "\nR0 = 0\n");

  // The library is closing the link as well.
  EXPECT_EQ(device_close(), 0);
  ASSERT_EQ(device_init(), 0);
  EXPECT_EQ(device_setBurstMode(0), 0);
}

TEST_F(CardReads, AReaderInBurstAndAutoPollModeKeepsTheCardsThatItPushesDuringACommand) {
  connect(NVK_DEVICE_QUIBB_READER);
  msr_registerCallBkp(record<CardData>);
  ASSERT_EQ(device_setPollMode(0), 0);
  ASSERT_EQ(device_setBurstMode(1), 0);
  int number = 0;
  for (const uint8_t status : unhex("00 57")) {
    const std::string track = ";4000****" + std::to_string(++number) + "?";
    reader().once("29-00", {zrg(0x02, status, cardWith(track)), ok("41").after(20ms)});
    Out version;
    EXPECT_EQ(DoZRGCMD_str(0x29, 0x00, nullptr, 0, version.data(), &version.length, 0), 0);
    EXPECT_EQ(version.hex(), plain(zrgFrame(0x29, 0x00, "41")));
    const auto card = deliveries<CardData>().poll(2s);
    ASSERT_TRUE(card) << "no card with " << track;
    EXPECT_EQ(std::string(card->record->track2, card->record->track2 + card->record->track2Len),
              track);
  }
  EXPECT_EQ(device_setBurstMode(0), 0);
}

/// What the application got next, in short; "none" when nothing came within two seconds.
std::string nextPushedOutcome() {
  for (const Deadline deadline{2s}; !deadline.passed(); sleepFor(10ms)) {
    if (const auto card = deliveries<CardData>().poll()) {
      const CardData& record = *card->record;
      return "card " + std::to_string(card->event) + " " +
             std::string(record.track2, record.track2 + record.track2Len);
    }
    if (const auto chip = events<EmvDelivery>().poll()) {
      const int result = chip->result ? chip->result->resultCode : -1;
      return "chip " + std::to_string(chip->event) + " " + std::to_string(chip->code) + " " +
             std::to_string(result);
    }
  }
  return "none";
}

/// In burst and auto-poll mode a reader pushes the results of its own transactions, a chip result
/// as a 60 frame. One that comes while a command waits for its reply is not that reply, and reaches
/// the application just as one that comes while the link is idle.
TEST_F(CardReads, AChipResultPushedInBurstModeDuringACommandReachesTheApplicationAsWhileIdle) {
  const struct {
    int type;
    Reply pushed;
    std::string outcome;
  } cases[] = {
      {NVK_DEVICE_TZ2140_USB, chipResult(ChipDialect::kZrg, chip::kDeclined, "9C0100"),
       "chip 0 0 3"},
      {NVK_DEVICE_TZ2140_USB, zrg(0x60, 0x0A), "chip 15 10 -1"},
      // A Quibb's results are cards in either form.
      {NVK_DEVICE_QUIBB_READER, zrg(0x60, 0x00, cardWith(";4000****6?")), "card 2 ;4000****6?"},
  };
  int number = 0;
  for (const auto& [type, pushed, outcome] : cases) {
    SCOPED_TRACE("case " + std::to_string(number++));
    connect(type).on("60-14", {ok("00")});
    msr_registerCallBkp(record<CardData>);
    emv_registerCallBk(recordEmv);
    ASSERT_EQ(device_setPollMode(0), 0);
    ASSERT_EQ(device_setBurstMode(1), 0);

    reader().push({pushed});
    EXPECT_EQ(nextPushedOutcome(), outcome) << "while idle";

    reader().once("29-00", {pushed, ok("41").after(20ms)});
    Out version;
    EXPECT_EQ(DoZRGCMD_str(0x29, 0x00, nullptr, 0, version.data(), &version.length, 0), 0);
    EXPECT_EQ(version.hex(), plain(zrgFrame(0x29, 0x00, "41")));
    EXPECT_EQ(nextPushedOutcome(), outcome) << "during a command";
    EXPECT_EQ(device_setBurstMode(0), 0);
  }
}

/// A pushed chip result is never taken for the card of a cancelled read, which the wait behind a
/// read's cancel drops: no card read starts while the reader is in auto-poll mode, and no mode
/// changes while one runs.
TEST_F(CardReads, NoCardReadRunsWhileAReaderPushesItsResults) {
  connect(NVK_DEVICE_TZ2140_USB).on("60-14", {ok("00")});
  msr_registerCallBkp(record<CardData>);
  ASSERT_EQ(device_setPollMode(0), 0);
  ASSERT_EQ(device_setBurstMode(1), 0);
  sent();
  EXPECT_EQ(ctls_startTransaction(1.00, 0, 0, 30, nullptr, 0), 11);
  EXPECT_EQ(device_startTransaction(1.00, 0, 0, 30, nullptr, 0), 11);
  EXPECT_EQ(msr_startMSRSwipe(30), 11);
  EXPECT_EQ(std::ranges::count_if(
                sent(), [](const std::string& request) { return request.starts_with("02-"); }),
            0);

  EXPECT_EQ(device_setBurstMode(0), 0);
  EXPECT_EQ(device_setPollMode(1), 0);
  reader().once("02-40", {});
  ASSERT_EQ(ctls_startTransaction(1.00, 0, 0, 30, nullptr, 0), 0);
  reader().awaitRequest("02-40");
  sent();
  EXPECT_EQ(device_setPollMode(0), 148);
  EXPECT_EQ(device_setBurstMode(1), 148);
  EXPECT_EQ(sent(), Texts{});
  EXPECT_EQ(ctls_cancelTransaction(), 0);
  const auto end = deliveries<CardData>().poll(2s);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->event, CARD_EVENT_CANCELLED);
}

TEST_F(CardReads, ATessolySwipeEndsWithOneEventWhateverEndsIt) {
  connect(NVK_DEVICE_TESSOLY_HID);
  msr_registerCallBkp(record<CardData>);
  const auto noFurtherEvent = [] { EXPECT_EQ(deliveries<CardData>().poll(1200ms), std::nullopt); };

  // A poll that the reader leaves unanswered gives way to the cancel.
  reader().once(kTessolyPoll, Replies{});
  ASSERT_EQ(msr_startMSRSwipe(20), 0);
  reader().awaitRequest(kTessolyPoll);
  EXPECT_LT(durationOf([] { EXPECT_EQ(msr_cancelMSRSwipe(), 0); }), 1s);
  EXPECT_EQ(deliveries<CardData>().next().event, CARD_EVENT_CANCELLED);
  noFurtherEvent();

  // A chip sale in any of its forms is refused while the swipe runs, and nothing goes out for it.
  ASSERT_EQ(startWhenFree([] { return msr_startMSRSwipe(20); }), 0);
  reader().awaitRequest(kTessolyPoll);
  sent();
  EXPECT_LT(durationOf([] {
              EXPECT_EQ(emv_startTransaction(1.00, 0, 2, 0, 30, nullptr, 0, 0), 151);
              EXPECT_EQ(emv_activateTransaction(30, nullptr, 0, 0), 151);
            }),
            100ms);
  EXPECT_EQ(withoutPolls(sent()), Texts{});

  // The arrival after a removal cancels it.
  unplug(reader());
  winCallback(0);
  replug(reader());
  winCallback(1);
  EXPECT_EQ(deliveries<CardData>().next().event, CARD_EVENT_CANCELLED);
  noFurtherEvent();

  // A close ends it without an event.
  ASSERT_EQ(startWhenFree([] { return msr_startMSRSwipe(20); }), 0);
  reader().awaitRequest(kTessolyPoll);
  EXPECT_EQ(device_close(), 0);
  ASSERT_EQ(device_init(), 0);
  msr_registerCallBkp(record<CardData>);
  noFurtherEvent();
}

TEST_F(CardReads, NoEventFollowsARemovalOrACloseOfAZrgRead) {
  connect(NVK_DEVICE_TZ2140_USB).on("02-40", Replies{});
  reader().on("60-14", {ok("00")});
  msr_registerCallBkp(record<CardData>);
  const auto reads = {+[] { return device_startTransaction(1.00, 0, 0, 30, nullptr, 0); },
                      +[] { return ctls_startTransaction(1.00, 0, 0, 30, nullptr, 0); }};
  for (const auto read : reads) {
    ASSERT_EQ(startWhenFree(read), 0);
    reader().awaitRequest("02-40");
    unplug(reader());
    winCallback(0);
    replug(reader());
    sent();
    winCallback(1);
    // The arrival tells the reader to stop, before it sets the reader's clock.
    EXPECT_EQ(sent().front(), "05-01");
    EXPECT_EQ(deliveries<CardData>().poll(1s), std::nullopt);

    ASSERT_EQ(startWhenFree(read), 0);
    reader().awaitRequest("02-40");
    EXPECT_EQ(device_close(), 0);
    ASSERT_EQ(device_init(), 0);
    msr_registerCallBkp(record<CardData>);
    EXPECT_EQ(deliveries<CardData>().poll(1s), std::nullopt);
  }
}

TEST_F(CardReads, ACancelEndsATessolyChipStartThatTheReaderNeverAnswers) {
  connect(NVK_DEVICE_TESSOLY_HID).on("724605", Replies{});
  std::jthread starting{
      [] { events<int>().push(emv_startTransaction(1.00, 0, 2, 0, 30, nullptr, 0, 0)); }};
  reader().awaitRequest("724605");
  EXPECT_LT(durationOf([] { EXPECT_EQ(emv_cancelTransaction(), 0); }), 1500ms);
  EXPECT_EQ(events<int>().poll(1s), 8);
  EXPECT_EQ(sent().back(), "724606");
}

TEST_F(CardReads, AChipCancelEndsTheCardReadOfAZrgReaderAsTheReadsOwnCancelDoes) {
  const In contactless{"DFEF370103"};
  const std::pair<int, std::function<int()>> reads[] = {
      // A chip start that leaves out the chip becomes a tap.
      {NVK_DEVICE_VAQ2,
       [&] {
         return emv_startTransaction(1.00, 0, 2, 0x8000, 30, contactless.data(),
                                     contactless.length(), 0);
       }},
      {NVK_DEVICE_TZ2140_USB, [] { return ctls_startTransaction(1.00, 0, 0, 30, nullptr, 0); }},
      {NVK_DEVICE_VAQ2, [] { return msr_startMSRSwipe(30); }},
      {NVK_DEVICE_TZ9120, [] { return device_startTransaction(1.00, 0, 0, 30, nullptr, 0); }}};
  device_setSDKWaitTime(3);  // The read ends at that time in any case.
  for (const auto& [type, read] : reads) {
    SCOPED_TRACE(type);
    connect(type).on("02-", Replies{});
    msr_registerCallBkp(record<CardData>);
    ASSERT_EQ(read(), 0);
    reader().awaitRequest("02-");
    sent();
    // As long as ctls_cancelTransaction takes while a read runs.
    EXPECT_LT(durationOf([] { EXPECT_EQ(emv_cancelTransaction(), 0); }), 600ms);
    EXPECT_EQ(deliveries<CardData>().poll(1s).value_or(Delivery<CardData>{}).event,
              CARD_EVENT_CANCELLED);
    EXPECT_EQ(sent(), Texts{"05-01"});
  }
}

/// A reader may say that it is at work on a card before it gives the card. A unified read reports
/// that, as a tap does, and goes on to the card, or to whatever else ends it.
TEST_F(CardReads, AUnifiedReadReportsTheReadersProgressAndWaitsOnForTheCard) {
  const Reply progress = zrg(0x02, 0xA0);
  const struct {
    int type;
    Replies replies;  ///< To the start.
    int last;         ///< The read's last event.
  } cases[] = {
      {NVK_DEVICE_TZ2140_USB, {progress, ok(kCard).after(100ms)}, CARD_EVENT_DATA},
      {NVK_DEVICE_TZ9120, {progress, ok(kCard).after(100ms)}, CARD_EVENT_DATA},
      {NVK_DEVICE_TZ9120,
       {progress, progress.after(300ms), ok(kCard).after(300ms)},
       CARD_EVENT_DATA},
      {NVK_DEVICE_TZ2140_USB, {progress, status(0x08).after(100ms)}, CARD_EVENT_TIMEOUT},
      {NVK_DEVICE_TZ2140_USB, {progress}, CARD_EVENT_CANCELLED},
  };
  int number = 0;
  for (const auto& [type, replies, last] : cases) {
    SCOPED_TRACE("case " + std::to_string(number++));
    connect(type).on("60-14", {ok("00")});
    reader().on("29-00", {ok(ascii("TZ2140 v1.00"))});
    msr_registerCallBkp(record<CardData>);
    reader().once("02-", replies);
    ASSERT_EQ(device_startTransaction(5.00, 0, 0, 30, nullptr, 0), 0);
    for (size_t report = 1; report < replies.size(); ++report) {
      const Delivery<CardData> delivery = deliveries<CardData>().next();
      EXPECT_EQ(delivery.event, CARD_EVENT_READER_STATUS);
      EXPECT_EQ(delivery.record->readerStatus, 0xA0);
    }
    if (last == CARD_EVENT_CANCELLED) {
      EXPECT_EQ(deliveries<CardData>().next().event, CARD_EVENT_READER_STATUS);
      reader().once("05-01", {ok()});
      EXPECT_EQ(device_cancelTransaction(), 0);
    }
    const Delivery<CardData> end = deliveries<CardData>().next();
    EXPECT_EQ(end.event, last);
    if (last == CARD_EVENT_DATA) {
      const CardData& card = *end.record;
      EXPECT_EQ(std::string(card.track2, card.track2 + card.track2Len), ";4111****1?");
    }
    EXPECT_FALSE(deliveries<CardData>().poll(300ms));
  }
}

/// The same on a VAQ2, whose unified read is a chip transaction that waits on every interface.
TEST_F(CardReads, AVaq2UnifiedSaleReportsTheReadersProgressAndWaitsOnForTheCard) {
  connect(NVK_DEVICE_VAQ2);
  msr_registerCallBkp(record<CardData>);
  emv_registerCallBk(recordEmv);
  reader().once("02-40", {status(0x63), zrg(0x02, 0xA0).after(50ms), ok(kCard).after(100ms)});
  ASSERT_EQ(device_startTransaction(5.00, 0, 0, 30, nullptr, 0), 99);
  const std::optional<Delivery<CardData>> progress = deliveries<CardData>().poll(2s);
  ASSERT_TRUE(progress);
  EXPECT_EQ(progress->event, CARD_EVENT_READER_STATUS);
  EXPECT_EQ(progress->record->readerStatus, 0xA0);
  const std::optional<EmvDelivery> end = events<EmvDelivery>().poll(2s);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->event, EMV_EVENT_RESULT);
  EXPECT_FALSE(events<EmvDelivery>().poll(300ms));
  EXPECT_FALSE(deliveries<CardData>().poll());
}

TEST_F(CardReads, AChipCancelFromTheCallbackOfAReadsProgressEndsTheRead) {
  const In contactless{"DFEF370103"};
  connect(NVK_DEVICE_VAQ2).on("02-40", {status(0xA0)});
  msr_registerCallBkp([](int event, CardData* card) {
    if (event == CARD_EVENT_READER_STATUS) events<int>().push(emv_cancelTransaction());
    record(event, card);
  });
  ASSERT_EQ(
      emv_startTransaction(1.00, 0, 2, 0x8000, 30, contactless.data(), contactless.length(), 0), 0);
  EXPECT_EQ(deliveries<CardData>().next().event, CARD_EVENT_READER_STATUS);
  EXPECT_EQ(events<int>().poll(1s), 0);
  EXPECT_EQ(deliveries<CardData>().poll(1s).value_or(Delivery<CardData>{}).event,
            CARD_EVENT_CANCELLED);
}

/// The first display request's callback calls the chip cancel.
std::atomic<bool> cancelsAtRequest;

/// The next chip event that is no request, or its absence for a second.
std::optional<EmvDelivery> nextChipOutcome() {
  for (;;) {
    std::optional<EmvDelivery> delivery = events<EmvDelivery>().poll(1s);
    if (!delivery || delivery->event != EMV_EVENT_REQUEST) return delivery;
  }
}

/// A ZRG or TZ9120 kernel's display request comes during the listener's read, whose link the
/// cancel cannot use: it gives 10, and the sale goes on to its result. A UXA kernel reader's and a
/// Halvard Pro's come after the read has let the link go, and a cancel from there is sent.
TEST_F(CardReads, ACancelFromADisplayRequestIsSentOnlyWhereTheRequestCameAfterTheRead) {
  const struct {
    int type;
    ChipDialect dialect;
    bool refused;
    std::string cancel;  ///< Nothing when none is to go out.
    int outcome;         ///< The result code that follows; -1 for no event.
  } cases[] = {
      {NVK_DEVICE_TZ2140_USB, ChipDialect::kZrg, true, "", chip::kAuthenticate},
      {NVK_DEVICE_TZ9120, ChipDialect::kTz9120, true, "", chip::kGoOnline},
      {NVK_DEVICE_TESSOLY_HID, ChipDialect::kUxa, false, "724606", EMV_RESULT_CANCELLED},
      // A cancel on other than a UXA kernel reader is followed by no event.
      {NVK_DEVICE_HALVARD_PRO, ChipDialect::kHalvard, false, "7246060000", -1},
  };
  for (const auto& [type, dialect, refused, cancel, outcome] : cases) {
    SCOPED_TRACE("type " + std::to_string(type));
    playChipCard(connect(type), dialect);
    cancelsAtRequest = true;
    emv_registerCallBk([](int readerType, int event, const uint8_t* data, int length,
                          EMVTransactionData* result, EMVCallbackRecord* request, int code) {
      if (event == EMV_EVENT_REQUEST && cancelsAtRequest.exchange(false)) {
        events<int>().push(emv_cancelTransaction());
      }
      recordEmv(readerType, event, data, length, result, request, code);
    });
    ASSERT_GE(emv_startTransaction(1.00, 0, 2, 0, 30, nullptr, 0, 0), 0);
    const std::optional<int> code = events<int>().poll(5s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code == 10, refused) << *code;
    const std::optional<EmvDelivery> next = nextChipOutcome();
    EXPECT_EQ(next && next->result ? next->result->resultCode : -1, outcome);
    const Texts requests = sent();
    const auto cancels = std::ranges::count_if(requests, [](const std::string& request) {
      return request.starts_with("724606") || request.starts_with("05-01");
    });
    EXPECT_EQ(cancels, cancel.empty() ? 0 : 1);
    if (!cancel.empty()) {
      EXPECT_EQ(std::ranges::count(requests, cancel), 1);
    }
  }
}

/// An application's hot-plug callback may call the cancel of interrupted work at the removal, when
/// there is no reader to tell: the work is left for the arrival to cancel.
TEST_F(CardReads, TheArrivalCancelsAReadThatTheRemovalsCallbackCouldNotCancel) {
  const auto tap = [] { return ctls_startTransaction(1.00, 0, 0, 30, nullptr, 0); };
  const auto sale = [] { return emv_startTransaction(1.00, 0, 2, 0, 30, nullptr, 0, 0); };
  const auto swipe = [] { return msr_startMSRSwipe(20); };
  const struct {
    int type;
    int (*start)();
    std::string request;
    Replies replies;
    std::string cancel;
  } cases[] = {
      {NVK_DEVICE_TZ2140_USB, tap, "02-40", {}, "05-01"},
      {NVK_DEVICE_TZ2140_USB, sale, "60-10", {status(0x63)}, "05-01"},
      {NVK_DEVICE_TESSOLY_HID, sale, "72460501", {ack()}, "724606"},
      // A swipe outlives the removal, and ends with the arrival's cancel.
      {NVK_DEVICE_TESSOLY_HID, swipe, kTessolyPoll, {ack()}, "7353011A0130"},
  };
  for (const auto& [type, start, request, replies, cancel] : cases) {
    SCOPED_TRACE(request);
    sleepFor(400ms);  // Past the quiet time in which further plug events count as the same.
    connect(type).on(request, replies);
    reader().on("60-14", {ok("00")});
    msr_registerCallBkp(record<CardData>);
    registerHotplugCallBk([](int, int arrived) {
      if (arrived == 0) hotplug_cancelTransactions();
      events<int>().push(arrived);
    });
    ASSERT_GE(start(), 0);
    reader().awaitRequest(request);
    unplug(reader());
    winCallback(0);
    EXPECT_EQ(events<int>().poll(1s), 0);
    replug(reader());
    sent();
    winCallback(1);
    EXPECT_EQ(events<int>().poll(1s), 1);
    // The arrival tells the reader to stop before anything else.
    const Texts requests = withoutPolls(sent());
    EXPECT_EQ(requests.empty() ? "nothing" : requests.front(), cancel);
    if (start == swipe) {
      EXPECT_EQ(deliveries<CardData>().poll(2s).value_or(Delivery<CardData>{}).event,
                CARD_EVENT_CANCELLED);
    }
    registerHotplugCallBk(nullptr);
  }
}

}  // namespace
}  // namespace nvk::test
