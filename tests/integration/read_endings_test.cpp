// However a read or a start ends, the reader is told to stop, and nothing that it still sends of
// that read reaches a later one.

#include <thread>

#include "simulator/chip_card.h"
#include "tests/harness/sdk_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using ReadEndings = SdkTest;

std::string cardWith(const std::string& track) {
  return "01 FFEE14 A1 0B" + ascii(track) + "DFEF18 A1 0B" + ascii(track);
}

const std::string kOldCard = cardWith(";4111****1?");
const std::string kNewCard = cardWith(";5555****2?");

/// The card of a read that has ended, as the reader still sends it.
Reply lateCard() { return zrg(0x02, 0x00, kOldCard); }

std::string trackOf(const CardData& card) { return {card.track2, card.track2 + card.track2Len}; }

using CardEvents = std::vector<std::pair<int, std::string>>;

/// The events of the card-data callbacks until none comes for a second, with their tracks.
CardEvents cardEventsUntilQuiet() {
  CardEvents seen;
  while (const auto delivery = deliveries<CardData>().poll(1s)) {
    seen.emplace_back(delivery->event, trackOf(*delivery->record));
  }
  return seen;
}

using CardEvents = std::vector<std::pair<int, std::string>>;

/// A reply followed, in the same reports, by a frame of another command.
Reply withBehind(const Reply& reply, const Reply& behind) {
  return {[=](const Request& request) {
    Buffer frame = reply.frame(request);
    const Buffer after = behind.frame(request);
    frame.insert(frame.end(), after.begin(), after.end());
    return frame;
  }};
}

/// The command of each request, without its data.
Texts commandsOf(const Texts& requests) {
  Texts commands;
  for (const std::string& request : requests) commands.push_back(request.substr(0, 5));
  return commands;
}

int busyOrDone(int result) { return result == 151 || result == 148 ? -1 : result; }

/// Starts once the reader is free of the read before.
int startWhenFree(const std::function<int()>& start) {
  int result = 0;
  sleepUntil(5s, [&] { return (result = busyOrDone(start())) != -1; });
  return result;
}

int chipSale() { return emv_startTransaction(1.00, 0, 2, 0, 30, nullptr, 0, 0); }
int unifiedSale() { return device_startTransaction(1.00, 0, 0, 30, nullptr, 0); }
int largeUnifiedSale() { return device_startTransaction(950.00, 0, 0, 30, nullptr, 0); }
int tap() { return ctls_startTransaction(1.00, 0, 0, 30, nullptr, 0); }
int swipe() { return msr_startMSRSwipe(30); }

const std::string kTessolyPoll = "7346510130";
const std::string kTessolyStop = "7353011A0130";
/// What a swipe start gives on a UXA reader while the swipe before is still delivered.
constexpr int kUxaSwipeBusy = 5;

TEST_F(ReadEndings, AStartThatGivesUpTellsTheReaderAndItsLateAnswerReachesNoLaterSale) {
  const struct {
    int (*first)();
    int (*second)();
    std::string request;
  } cases[] = {
      {chipSale, chipSale, "60-10"},
      {unifiedSale, largeUnifiedSale, "02-40"},
  };
  for (const auto& [first, second, request] : cases) {
    SCOPED_TRACE(request);
    connect(NVK_DEVICE_VAQ2);
    config_setCmdTimeOutDuration(300);
    msr_registerCallBkp(record<CardData>);
    // The answer comes after the library's wait, and the next start is made at once.
    reader().once(request, {ok(kOldCard).after(450ms)});
    EXPECT_EQ(first(), 10);
    EXPECT_EQ(commandsOf(sent()), (Texts{request, "05-01"}));

    reader().once(request, {ok(kNewCard).after(250ms)});
    EXPECT_EQ(second(), 0);
    EXPECT_EQ(cardEventsUntilQuiet(), (CardEvents{{CARD_EVENT_DATA, ";5555****2?"}}));
  }
}

TEST_F(ReadEndings, TheArrivalsCancelDropsWhatTheInterruptedReadStillSends) {
  const struct {
    int type;
    int (*start)();
  } cases[] = {
      {NVK_DEVICE_TZ2140_USB, tap},
      {NVK_DEVICE_VAQ2, tap},
      {NVK_DEVICE_TZ9120, unifiedSale},
  };
  for (const auto& [type, start] : cases) {
    SCOPED_TRACE(type);
    sleepFor(400ms);  // Past the quiet time in which further plug events count as the same.
    connect(type).on("60-14", {ok("00")});
    msr_registerCallBkp(record<CardData>);
    reader().once("02-", {});
    ASSERT_EQ(start(), 0);
    reader().awaitRequest("02-");
    unplug(reader());
    winCallback(0);
    replug(reader());
    // The reader goes on with the read that it had, until it takes the cancel.
    reader().once("05-01", {ok(), zrg(0x02, 0xA0).after(20ms), lateCard().after(170ms)});
    sent();
    winCallback(1);
    msr_registerCallBkp(record<CardData>);

    reader().once("02-", {ok(kNewCard).after(50ms)});
    ASSERT_EQ(startWhenFree(start), 0);
    EXPECT_EQ(cardEventsUntilQuiet(), (CardEvents{{CARD_EVENT_DATA, ";5555****2?"}}));
    EXPECT_EQ(std::ranges::count(sent(), "05-01"), 1);
  }
}

TEST_F(ReadEndings, TheLibrarysOwnWaitTellsTheReaderAndWhatItStillSendsReachesNoLaterRead) {
  const struct {
    int type;
    int (*start)();
    int ending;
    bool listens;  ///< A VAQ2 whose auto-poll thread listens after a change of mode.
  } cases[] = {
      {NVK_DEVICE_TZ2140_USB, tap, CARD_EVENT_TIMEOUT, false},
      {NVK_DEVICE_TZ2140_USB, swipe, CARD_EVENT_TIMEOUT, false},
      {NVK_DEVICE_TZ2140_USB, unifiedSale, CARD_EVENT_FAILED, false},
      {NVK_DEVICE_VAQ2, tap, CARD_EVENT_TIMEOUT, true},
  };
  for (const auto& [type, start, ending, listens] : cases) {
    SCOPED_TRACE(type);
    connect(type).on("60-14", {ok("00")});
    msr_registerCallBkp(record<CardData>);
    if (listens) {
      ASSERT_EQ(device_setPollMode(0), 0);
      ASSERT_EQ(device_setPollMode(1), 0);
    }
    device_setSDKWaitTime(1);
    reader().once("02-", {});
    reader().once("05-01", {ok(), zrg(0x02, 0xA0).after(30ms), lateCard().after(150ms)});
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(deliveries<CardData>().next().event, ending);
    EXPECT_EQ(std::ranges::count(sent(), "05-01"), 1);
    EXPECT_EQ(cardEventsUntilQuiet(), CardEvents{});

    reader().once("02-", {ok(kNewCard).after(50ms)});
    ASSERT_EQ(startWhenFree(start), 0);
    EXPECT_EQ(cardEventsUntilQuiet(), (CardEvents{{CARD_EVENT_DATA, ";5555****2?"}}));
    device_setSDKWaitTime(300);
  }
}

TEST_F(ReadEndings, ACancelEndsInTimeWhateverTheReaderSendsAndNothingOfTheSaleReachesTheNext) {
  const Replies silent{ok()};
  const Replies late{ok(), zrg(0x02, 0xA0).after(30ms),
                     chipResult(ChipDialect::kZrg, chip::kApproved).after(160ms)};
  // Progress without end: what comes once the window is over the protocol cannot tell from the
  // next sale's, so only the cancel's time is held.
  Replies endless{ok()};
  for (int frame = 0; frame < 62; ++frame) endless.push_back(zrg(0x02, 0xA0).after(80ms));
  const struct {
    int type;
    int (*start)();
    std::string request;
    int (*cancel)();
    const Replies& afterCancel;
    int runs = 99;  ///< What the start gives while the sale runs.
    bool answersStart = true;
  } cases[] = {
      {NVK_DEVICE_TZ2140_USB, chipSale, "60-10", emv_cancelTransaction, late},
      {NVK_DEVICE_TZ2140_USB, chipSale, "60-10", device_cancelTransaction, late},
      {NVK_DEVICE_VAQ2, unifiedSale, "02-40", device_cancelTransaction, silent},
      {NVK_DEVICE_VAQ2, unifiedSale, "02-40", device_cancelTransaction, late},
      {NVK_DEVICE_VAQ2, unifiedSale, "02-40", device_cancelTransaction, endless},
      {NVK_DEVICE_TZ2140_USB, chipSale, "60-10", emv_cancelTransaction, endless},
      {NVK_DEVICE_TZ9120, chipSale, "02-05", emv_cancelTransaction, endless, 0},
      {NVK_DEVICE_TZ2140_USB, tap, "02-40", ctls_cancelTransaction, endless, 0, false},
  };
  int number = 0;
  for (const auto& [type, start, request, cancel, afterCancel, runs, answersStart] : cases) {
    SCOPED_TRACE("case " + std::to_string(number++));
    connect(type);
    emv_registerCallBk(recordEmv);
    msr_registerCallBkp(record<CardData>);
    reader().once(request, answersStart ? Replies{status(0x63)} : Replies{});
    ASSERT_EQ(start(), runs);
    reader().awaitRequest(request);
    reader().once("05-01", afterCancel);
    // The figure of the headers, whatever the reader goes on sending.
    EXPECT_LT(durationOf([&] { EXPECT_EQ(cancel(), 0); }), 400ms);
    if (&afterCancel == &endless) continue;

    reader().once(request,
                  {status(0x63), chipResult(ChipDialect::kZrg, chip::kDeclined).after(200ms)});
    ASSERT_EQ(startWhenFree(start), 99);
    const EmvDelivery outcome = events<EmvDelivery>().next();
    EXPECT_EQ(outcome.event, EMV_EVENT_RESULT);
    EXPECT_EQ(outcome.result ? outcome.result->resultCode : -1, chip::kDeclined);
    EXPECT_EQ(cardEventsUntilQuiet(), CardEvents{});
  }
}

TEST_F(ReadEndings, ACancelThatTheReaderLeavesUnansweredEndsWithinTheCommandTimeoutAndItsFigure) {
  const struct {
    int type;
    int (*start)();
    std::string request;
    int (*cancel)();
    Replies toStart;
  } cases[] = {
      {NVK_DEVICE_TZ2140_USB, tap, "02-40", ctls_cancelTransaction, {}},
      {NVK_DEVICE_VAQ2, unifiedSale, "02-40", device_cancelTransaction, {}},
      {NVK_DEVICE_TZ2140_USB, chipSale, "60-10", emv_cancelTransaction, {status(0x63)}},
      {NVK_DEVICE_TZ9120, chipSale, "02-05", emv_cancelTransaction, {}},
  };
  constexpr Millis kCommandTimeout = 300ms;
  for (const auto& [type, start, request, cancel, toStart] : cases) {
    SCOPED_TRACE(type);
    connect(type);
    config_setCmdTimeOutDuration(static_cast<int>(kCommandTimeout.count()));
    emv_registerCallBk(recordEmv);
    msr_registerCallBkp(record<CardData>);
    reader().once(request, toStart);
    start();
    reader().awaitRequest(request);
    // The figure of the headers for a stop that gets no answer.
    reader().once("05-01", {});
    EXPECT_LT(durationOf([&] { cancel(); }), kCommandTimeout + 400ms);
    cardEventsUntilQuiet();
  }
}

/// The reader whose requests an EMV callback takes.
Reader* chipReader;

TEST_F(ReadEndings, AChipSaleThatOutlastsTheLibrarysWaitTellsTheReaderBeforeItsError) {
  const struct {
    int type;
    std::string start;
    Replies answer;
    int runs;
  } cases[] = {{NVK_DEVICE_TZ2140_USB, "60-10", {status(0x63)}, 99},
               {NVK_DEVICE_VAQ2, "60-10", {status(0x63)}, 99},
               // It answers no start.
               {NVK_DEVICE_TZ9120, "02-05", {}, 0}};
  for (const auto& [type, start, answer, runs] : cases) {
    SCOPED_TRACE(type);
    chipReader = &connect(type);
    sent();
    emv_registerCallBk([](int readerType, int event, const uint8_t* data, int length,
                          EMVTransactionData* result, EMVCallbackRecord* request, int code) {
      // What went out by the time of the event.
      events<Texts>().push(chipReader->takeRequests());
      recordEmv(readerType, event, data, length, result, request, code);
    });
    device_setSDKWaitTime(1);
    reader().once(start, answer);
    ASSERT_EQ(chipSale(), runs);
    const EmvDelivery error = events<EmvDelivery>().next();
    EXPECT_EQ(error.event, EMV_EVENT_ERROR);
    EXPECT_EQ(error.code, 8);
    EXPECT_EQ(commandsOf(events<Texts>().next()), (Texts{start, "05-01"}));
    device_setSDKWaitTime(300);
  }
}

/// A UXA kernel reader answers a chip start once the card is in. A start that the library's wait
/// ends tells it to stop, and its late answer and result reach no later sale.
TEST_F(ReadEndings, AUxaKernelReadersChipStartThatGivesUpTellsTheReader) {
  connect(NVK_DEVICE_TESSOLY_HID);
  emv_registerCallBk(recordEmv);
  device_setSDKWaitTime(1);
  reader().once("72460501", {});
  reader().once("724606", {ack(), ack().after(50ms),
                           chipResult(ChipDialect::kUxa, chip::kApproved, "9C0100").after(150ms)});
  EXPECT_EQ(chipSale(), 10);
  EXPECT_EQ(std::ranges::count(sent(), "724606"), 1);
  device_setSDKWaitTime(300);

  reader().once("72460501",
                {ack(), chipResult(ChipDialect::kUxa, chip::kDeclined, "9C0100").after(200ms)});
  ASSERT_EQ(startWhenFree(chipSale), 0);
  const std::optional<EmvDelivery> outcome = events<EmvDelivery>().poll(5s);
  EXPECT_EQ(outcome && outcome->result ? outcome->result->resultCode : -1, chip::kDeclined);
  EXPECT_FALSE(events<EmvDelivery>().poll(1s));
}

/// So too on a UXA kernel reader and a Halvard Pro, whose result that comes after the stop's answer
/// reaches no sale started from the error.
TEST_F(ReadEndings, AUxaKernelReadersChipSaleThatOutlastsTheLibrarysWaitTellsTheReader) {
  const struct {
    int type;
    ChipDialect dialect;
    std::string cancel;
    Replies accepted;
  } cases[] = {
      {NVK_DEVICE_TESSOLY_HID, ChipDialect::kUxa, "724606", {ack()}},
      {NVK_DEVICE_HALVARD_PRO, ChipDialect::kHalvard, "7246060000", {}},
  };
  for (const auto& [type, dialect, cancel, accepted] : cases) {
    SCOPED_TRACE(type);
    connect(type);
    emv_registerCallBk(recordEmv);
    device_setSDKWaitTime(1);
    reader().once("72460501", accepted);
    reader().once(cancel, {ack(), chipResult(dialect, chip::kApproved, "9C0100").after(150ms)});
    ASSERT_EQ(chipSale(), 0);
    const std::optional<EmvDelivery> error = events<EmvDelivery>().poll(5s);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->event, EMV_EVENT_ERROR);
    EXPECT_EQ(error->code, 8);
    EXPECT_EQ(std::ranges::count(sent(), cancel), 1);
    device_setSDKWaitTime(300);

    // The next sale is started at once.
    Replies next = accepted;
    next.push_back(chipResult(dialect, chip::kDeclined, "9C0100").after(200ms));
    reader().once("72460501", next);
    ASSERT_EQ(startWhenFree(chipSale), 0);
    const std::optional<EmvDelivery> outcome = events<EmvDelivery>().poll(5s);
    EXPECT_EQ(outcome && outcome->result ? outcome->result->resultCode : -1, chip::kDeclined);
    EXPECT_FALSE(events<EmvDelivery>().poll(1s));
  }
}

TEST_F(ReadEndings, WhatACancelledReadSendsIsDroppedUntil300MsAfterTheCancelsAnswer) {
  connect(NVK_DEVICE_TZ2140_USB);
  msr_registerCallBkp(record<CardData>);
  reader().once("02-40", {});
  ASSERT_EQ(tap(), 0);
  reader().awaitRequest("02-40");
  reader().once("05-01", {ok(), lateCard().after(280ms)});
  ASSERT_EQ(ctls_cancelTransaction(), 0);
  EXPECT_EQ(deliveries<CardData>().next().event, CARD_EVENT_CANCELLED);

  // The next read is made at once, and its card comes well after the cancelled one's.
  reader().once("02-40", {ok(kNewCard).after(400ms)});
  ASSERT_EQ(tap(), 0);
  EXPECT_EQ(cardEventsUntilQuiet(), (CardEvents{{CARD_EVENT_DATA, ";5555****2?"}}));
}

TEST_F(ReadEndings, AVaq2sListeningThreadGetsNothingOfACancelledRead) {
  const Reply card = zrg(0x02, 0x57, kOldCard);
  const struct {
    Replies toCancel;
    Millis pushedAfter;  ///< Into the cancel's pause; 0 for no push.
  } cases[] = {
      {{withBehind(ok(), card)}, 0ms},
      {{ok()}, 50ms},
  };
  for (const auto& [toCancel, pushedAfter] : cases) {
    SCOPED_TRACE(pushedAfter.count());
    connect(NVK_DEVICE_VAQ2);
    msr_registerCallBkp(record<CardData>);
    ASSERT_EQ(device_setPollMode(0), 0);
    ASSERT_EQ(device_setPollMode(1), 0);
    reader().once("02-", {});
    ASSERT_EQ(tap(), 0);
    reader().awaitRequest("02-");
    reader().once("05-01", toCancel);
    std::jthread pushing;
    if (pushedAfter > 0ms) {
      pushing = std::jthread{[&, after = pushedAfter] {
        sleepFor(after);
        reader().push({card});
      }};
    }
    EXPECT_EQ(ctls_cancelTransaction(), 0);
    EXPECT_EQ(cardEventsUntilQuiet(), (CardEvents{{CARD_EVENT_CANCELLED, ""}}));
  }
}

/// A Tessoly's stripe buffer holding a track 2.
std::string stripeWith(const std::string& track) {
  return "00 01 00  00 0B 00  00 0000" + ascii(track);
}

/// A UXA kernel reader's and a Halvard Pro's chip results name no sale. What such a reader still
/// sends after the cancel, in the same reports as the cancel's answer or up to 300 ms after it, is
/// no later sale's: the next chip sale and the next swipe get their own result or card, and the
/// listening thread's one final event is the cancellation.
TEST_F(ReadEndings, AUxaKernelReadersLateChipResultReachesNoLaterSaleOrSwipe) {
  const struct {
    int type;
    ChipDialect dialect;
    std::string cancel;
    Replies accepted;
    bool reportsCancel;  ///< The listening thread ends with EMV_RESULT_CANCELLED.
    bool swipes;         ///< A swipe of its own follows too.
  } readers[] = {
      {NVK_DEVICE_TESSOLY_HID, ChipDialect::kUxa, "724606", {ack()}, true, true},
      {NVK_DEVICE_HALVARD_PRO, ChipDialect::kHalvard, "7246060000", {}, false, false},
  };
  for (const auto& [type, dialect, cancel, accepted, reportsCancel, swipes] : readers) {
    // A Halvard Pro's result without items ends the sale with no event.
    const Reply approved = chipResult(dialect, chip::kApproved, "9C0100");
    const Reply prompt = chipPrompt(dialect, chip::kPromptMode, "8011 1C");
    const Replies late[] = {{withBehind(ack(), approved)},
                            {ack(), prompt.after(30ms), approved.after(250ms)},
                            {ack(), approved.after(280ms)}};
    for (const bool nextSwipes : {false, true}) {
      if (nextSwipes && !swipes) continue;
      int number = 0;
      for (const Replies& toCancel : late) {
        SCOPED_TRACE("type " + std::to_string(type) + (nextSwipes ? ", swipe" : ", chip") +
                     ", case " + std::to_string(number++));
        connect(type);
        emv_registerCallBk(recordEmv);
        msr_registerCallBkp(record<CardData>);
        reader().once("72460501", accepted);
        ASSERT_EQ(chipSale(), 0);
        reader().awaitRequest("72460501");
        reader().once(cancel, toCancel);
        EXPECT_EQ(emv_cancelTransaction(), 0);
        if (reportsCancel) {
          const std::optional<EmvDelivery> ending = events<EmvDelivery>().poll(5s);
          EXPECT_EQ(ending && ending->result ? ending->result->resultCode : -1,
                    EMV_RESULT_CANCELLED);
        }

        if (nextSwipes) {
          reader().on(kTessolyPoll, {ack(stripeWith(";5555****2?")).after(50ms)});
          ASSERT_EQ(startWhenFree(swipe), 0);
          EXPECT_EQ(cardEventsUntilQuiet(), (CardEvents{{CARD_EVENT_DATA, ";5555****2?"}}));
        } else {
          Replies next = accepted;
          next.push_back(chipResult(dialect, chip::kDeclined, "9C0100").after(200ms));
          reader().once("72460501", next);
          ASSERT_EQ(startWhenFree(chipSale), 0);
          std::optional<EmvDelivery> outcome = events<EmvDelivery>().poll(5s);
          EXPECT_EQ(outcome && outcome->result ? outcome->result->resultCode : -1, chip::kDeclined);
          EXPECT_EQ(cardEventsUntilQuiet(), CardEvents{});
        }
        const std::optional<EmvDelivery> after = events<EmvDelivery>().poll(0ms);
        EXPECT_FALSE(after) << after->event;
      }
    }
  }
}

/// A UXA kernel reader's chip cancel pauses, drains, sends the stop, waits for its answer and
/// drains again; a Halvard Pro's pauses, sends the stop, waits for its answer and drains. A drain
/// ends at the reader's first silence, and a cancel's at the latest when a silent reader's would:
/// whatever the reader sends, the cancel takes no longer than its figure in the header, and only as
/// long more as the reader takes over its answer.
TEST_F(ReadEndings, AUxaKernelReadersChipCancelEndsWithinItsFigureWhateverTheReaderSends) {
  constexpr Millis kCommandTimeout = 300ms;
  constexpr Millis kLateAnswer = 200ms;
  enum class Behaviour { kAtOnce, kLate, kEndless, kUnanswered };
  const struct {
    int type;
    ChipDialect dialect;
    std::string cancel;
    Replies accepted;
    Millis pauses;  ///< The pause and the drains' waits against a silent reader.
    Millis figure;  ///< The header's.
  } readers[] = {
      {NVK_DEVICE_TESSOLY_HID, ChipDialect::kUxa, "724606", {ack()}, 150ms + 2 * 500ms, 1300ms},
      {NVK_DEVICE_HALVARD_PRO, ChipDialect::kHalvard, "7246060000", {}, 150ms + 500ms, 750ms},
  };
  for (const auto& [type, dialect, cancel, accepted, pauses, figure] : readers) {
    // The sale's prompts, every 80 ms for five seconds.
    Replies endless;
    const Reply prompt = chipPrompt(dialect, chip::kPromptMode, "8011 1C");
    for (int frame = 0; frame < 62; ++frame) endless.push_back(prompt.after(80ms));
    const struct {
      Behaviour behaviour;
      Replies toCancel;
      Millis least, most;
    } cases[] = {
        {Behaviour::kAtOnce, {ack()}, pauses, figure},
        {Behaviour::kLate, {ack().after(kLateAnswer)}, pauses + kLateAnswer, figure + kLateAnswer},
        {Behaviour::kEndless, {ack()}, 0ms, figure},
        {Behaviour::kUnanswered, {}, pauses + kCommandTimeout, figure + kCommandTimeout},
    };
    for (const auto& [behaviour, toCancel, least, most] : cases) {
      SCOPED_TRACE("type " + std::to_string(type) + ", case " +
                   std::to_string(static_cast<int>(behaviour)));
      sleepFor(300ms);
      connect(type);
      config_setCmdTimeOutDuration(static_cast<int>(kCommandTimeout.count()));
      emv_registerCallBk(recordEmv);
      reader().once("72460501", accepted);
      ASSERT_EQ(chipSale(), 0);
      reader().awaitRequest("72460501");
      if (behaviour == Behaviour::kEndless) reader().push(endless);
      reader().once(cancel, toCancel);
      const Millis took = durationOf([] { emv_cancelTransaction(); });
      EXPECT_GE(took, least);
      EXPECT_LT(took, most);
    }
  }
}

void replugged(Reader& reader) {
  unplug(reader);
  winCallback(0);
  sleepFor(400ms);  // Past the quiet time in which further plug events count as the same.
  replug(reader);
  winCallback(1);
}

/// A Tessoly's answers are UXA frames, which name no command. However its swipe ends, the reader is
/// told to stop, and the stripe that it still sends at any time in the window after the stop's
/// answer is no answer to the commands of a swipe started at once.
TEST_F(ReadEndings, ATessolysLateStripeReachesNoLaterSwipeHoweverTheSwipeEnds) {
  const struct {
    const char* ending;
    int seconds;
    void (*end)(Reader&);
    int event;  ///< The swipe's final event, if it has one.
  } cases[] = {
      {"cancel", 20, [](Reader&) { EXPECT_EQ(msr_cancelMSRSwipe(), 0); }, CARD_EVENT_CANCELLED},
      {"own timeout", 1, [](Reader&) {}, CARD_EVENT_TIMEOUT},
      {"arrival after a removal", 20, replugged, CARD_EVENT_CANCELLED},
  };
  for (const auto& [ending, seconds, end, event] : cases) {
    for (const Millis late : {0ms, 150ms, 280ms}) {
      SCOPED_TRACE(std::string{ending} + ", " + std::to_string(late.count()) + " ms");
      sleepFor(400ms);
      connect(NVK_DEVICE_TESSOLY_HID).on(kTessolyPoll, {ack()});
      msr_registerCallBkp(record<CardData>);
      ASSERT_EQ(msr_startMSRSwipe(seconds), 0);
      reader().awaitRequest(kTessolyPoll);
      reader().once(kTessolyStop, {ack(), ack(stripeWith(";4111****1?")).after(late)});
      end(reader());
      msr_registerCallBkp(record<CardData>);
      EXPECT_EQ(deliveries<CardData>().next().event, event);
      EXPECT_EQ(std::ranges::count(sent(), kTessolyStop), 1);

      // The new swipe's reader takes its time over the first poll's answer, an empty buffer.
      reader().once(kTessolyPoll, {ack().after(350ms)});
      int started = 0;
      sleepUntil(5s, [&] { return (started = swipe()) != kUxaSwipeBusy; });
      ASSERT_EQ(started, 0);
      reader().awaitRequest(kTessolyPoll);
      reader().once(kTessolyPoll, {ack(stripeWith(";5555****2?"))});
      EXPECT_EQ(cardEventsUntilQuiet(), (CardEvents{{CARD_EVENT_DATA, ";5555****2?"}}));
    }
  }
}

/// What a sale's callbacks were given, until none comes for a second: its card events, with their
/// tracks, and its chip results' codes.
struct Outcomes {
  CardEvents cards;
  std::vector<int> chipResults;

  bool operator==(const Outcomes&) const = default;

  friend void PrintTo(const Outcomes& outcomes, std::ostream* out) {
    *out << testing::PrintToString(outcomes.cards) << ", chip results "
         << testing::PrintToString(outcomes.chipResults);
  }
};

Outcomes outcomesUntilQuiet() {
  Outcomes seen;
  for (bool quiet = false; !quiet;) {
    quiet = true;
    while (const auto delivery = events<EmvDelivery>().poll(1s)) {
      seen.chipResults.push_back(delivery->result ? delivery->result->resultCode
                                                  : -delivery->event);
      quiet = false;
    }
    const CardEvents cards = cardEventsUntilQuiet();
    seen.cards.insert(seen.cards.end(), cards.begin(), cards.end());
    quiet = quiet && cards.empty();
  }
  return seen;
}

/// A read or a chip sale that a close ends at a reader still at work on it: what the reader
/// was told, how it answers, and what the next sale after the link's opening gets.
struct ClosedWork {
  const char* name;
  int type;
  int (*start)();
  int runs;               ///< What the start gives while the work runs.
  std::string request;    ///< The start's command.
  Replies toStart;        ///< The reader's answer, and what it goes on sending meanwhile.
  std::string stop;       ///< The model's stop.
  Replies toStop;         ///< Its answer, and what the reader still sends of the old work.
  Replies toNextStart;    ///< The next sale's own card or result.
  Outcomes nextOutcomes;  ///< What the next sale is to give, and nothing more.
};

Reply oldChipResult() { return chipResult(ChipDialect::kZrg, chip::kApproved); }
Reply newChipResult() { return chipResult(ChipDialect::kZrg, chip::kDeclined); }
Reply oldStripe() { return ack(stripeWith(";4111****1?")); }

const ClosedWork kClosedWork[] = {
    {"tap",
     NVK_DEVICE_TZ2140_USB,
     tap,
     0,
     "02-40",
     {lateCard().after(250ms)},
     "05-01",
     {ok(), lateCard().after(100ms)},
     {ok(kNewCard).after(50ms)},
     {{{CARD_EVENT_DATA, ";5555****2?"}}, {}}},
    {"unified read",
     NVK_DEVICE_TZ9120,
     unifiedSale,
     0,
     "02-",
     {lateCard().after(250ms)},
     "05-01",
     {ok(), lateCard().after(100ms)},
     {ok(kNewCard).after(50ms)},
     {{{CARD_EVENT_DATA, ";5555****2?"}}, {}}},
    {"chip sale",
     NVK_DEVICE_TZ2140_USB,
     chipSale,
     99,
     "60-10",
     {status(0x63), oldChipResult().after(250ms)},
     "05-01",
     {ok(), oldChipResult().after(100ms)},
     {status(0x63), newChipResult().after(200ms)},
     {{}, {chip::kDeclined}}},
    {"Tessoly swipe",
     NVK_DEVICE_TESSOLY_HID,
     swipe,
     0,
     kTessolyPoll,
     {ack()},
     kTessolyStop,
     {ack(), oldStripe().after(100ms)},
     {ack(stripeWith(";5555****2?"))},
     {{{CARD_EVENT_DATA, ";5555****2?"}}, {}}},
};

void registerSaleCallbacks() {
  emv_registerCallBk(recordEmv);
  msr_registerCallBkp(record<CardData>);
}

TEST_F(ReadEndings, ACloseTellsTheReaderToStopAndNothingOfTheEndedWorkReachesTheNextSale) {
  for (const ClosedWork& work : kClosedWork) {
    SCOPED_TRACE(work.name);
    connect(work.type).on("60-14", {ok("00")});
    if (work.type == NVK_DEVICE_TESSOLY_HID) reader().on(kTessolyPoll, {ack()});
    registerSaleCallbacks();
    reader().once(work.request, work.toStart);
    ASSERT_EQ(work.start(), work.runs);
    reader().awaitRequest(work.request);
    reader().once(work.stop, work.toStop);
    sent();

    EXPECT_EQ(device_close(), 0);
    EXPECT_EQ(std::ranges::count(sent(), work.stop), 1) << "the stop went out before the close";
    ASSERT_EQ(device_init(), 0);
    ASSERT_EQ(device_setCurrentDevice(work.type), 1);
    registerSaleCallbacks();

    reader().once(work.request, work.toNextStart);
    // The ended work's thread may still be on its way out.
    int started = 0;
    sleepUntil(5s, [&] {
      started = work.start();
      return started != kUxaSwipeBusy && busyOrDone(started) != -1;
    });
    ASSERT_EQ(started, work.runs);
    EXPECT_EQ(outcomesUntilQuiet(), work.nextOutcomes);
  }
}

TEST_F(ReadEndings, ACloseWhoseStopGoesUnansweredEndsWithinItsFigure) {
  // The close's own figure, after the EMV thread's 150 ms, and a margin.
  constexpr Millis kLongestClose = 150ms + 500ms + 150ms;
  for (const ClosedWork& work : kClosedWork) {
    SCOPED_TRACE(work.name);
    connect(work.type).on("60-14", {ok("00")});
    registerSaleCallbacks();
    reader().once(work.request, work.toStart);
    ASSERT_EQ(work.start(), work.runs);
    reader().awaitRequest(work.request);
    reader().once(work.stop, {});
    EXPECT_LT(durationOf([] { EXPECT_EQ(device_close(), 0); }), kLongestClose);
  }
}

TEST_F(ReadEndings, ACloseSendsNothingWhereTheReaderRunsNoReadOfTheLibrarys) {
  connect(NVK_DEVICE_TZ2140_USB).on("60-14", {ok("00")});
  sent();
  EXPECT_EQ(device_close(), 0);
  EXPECT_EQ(device_close(), 0) << "twice";
  EXPECT_EQ(sent(), Texts{});

  // From the last callback of a read, whose reader has given its card.
  connect(NVK_DEVICE_TZ2140_USB).on("60-14", {ok("00")});
  msr_registerCallBkp([](int event, CardData* card) {
    record(event, card);
    device_close();
  });
  reader().once("02-40", {ok(kNewCard).after(50ms)});
  ASSERT_EQ(tap(), 0);
  EXPECT_EQ(deliveries<CardData>().next().event, CARD_EVENT_DATA);
  EXPECT_EQ(commandsOf(sent()), Texts{"02-40"});
}

/// A close that comes while a cancel pauses before its command: the cancel sends nothing to the
/// link that is closing, so the close tells the reader, and nothing of the ended work, its
/// cancelled event neither, reaches the callbacks of the next opening.
TEST_F(ReadEndings, ACloseInACancelsPauseTellsTheReaderAndLeavesTheNextOpeningNothing) {
  const struct {
    const char* name;
    int (*start)();
    int (*cancel)();
    int runs;
    std::string request;
    Replies toStart;
    Reply late;
    Replies toNextStart;
    Outcomes nextOutcomes;
  } cases[] = {
      {"tap",
       tap,
       ctls_cancelTransaction,
       0,
       "02-40",
       {lateCard().after(2s)},
       lateCard(),
       {ok(kNewCard).after(50ms)},
       {{{CARD_EVENT_DATA, ";5555****2?"}}, {}}},
      {"chip sale",
       chipSale,
       emv_cancelTransaction,
       99,
       "60-10",
       {status(0x63), oldChipResult().after(2s)},
       oldChipResult(),
       {status(0x63), newChipResult().after(200ms)},
       {{}, {chip::kDeclined}}},
  };
  for (const auto& work : cases) {
    SCOPED_TRACE(work.name);
    connect(NVK_DEVICE_TZ2140_USB).on("60-14", {ok("00")});
    registerSaleCallbacks();
    reader().once(work.request, work.toStart);
    ASSERT_EQ(work.start(), work.runs);
    reader().awaitRequest(work.request);
    reader().once("05-01", {ok(), work.late.after(100ms)});
    sent();

    int cancelled = -1;
    std::jthread cancelling{[&] { cancelled = work.cancel(); }};
    sleepFor(20ms);
    EXPECT_EQ(device_close(), 0);
    cancelling.join();
    EXPECT_EQ(cancelled, 10) << "device.h: a cancel whose link is closed in its pause";
    EXPECT_EQ(std::ranges::count(sent(), "05-01"), 1) << "the reader was told once";
    // What the work gave before the close reached the callbacks of then.
    outcomesUntilQuiet();

    ASSERT_EQ(device_init(), 0);
    ASSERT_EQ(device_setCurrentDevice(NVK_DEVICE_TZ2140_USB), 1);
    registerSaleCallbacks();
    reader().once(work.request, work.toNextStart);
    ASSERT_EQ(startWhenFree(work.start), work.runs);
    EXPECT_EQ(outcomesUntilQuiet(), work.nextOutcomes);
  }
}

/// An application that sees no removal, because it passes no plug events on, reopens the link and
/// cancels the interrupted work, as device.h tells it to: the reader, still at work on the read
/// that the removal cut short, is told to stop, and what it still sends reaches no later read.
TEST_F(ReadEndings, TheCancelOfInterruptedWorkAfterAReopenTellsTheReaderWithNoRemovalSeen) {
  const struct {
    int type;
    int (*start)();
    std::string request;
    Replies toStart;
    int runs;  ///< What the start gives.
    Reply late;
  } cases[] = {{NVK_DEVICE_TZ2140_USB, tap, "02-40", {}, 0, lateCard()},
               {NVK_DEVICE_VAQ2, tap, "02-40", {}, 0, lateCard()},
               {NVK_DEVICE_TZ9120, unifiedSale, "02-", {}, 0, lateCard()},
               {NVK_DEVICE_TZ2140_USB,
                chipSale,
                "60-10",
                {status(0x63)},
                99,
                chipResult(ChipDialect::kZrg, chip::kApproved)}};
  for (const auto& [type, start, request, toStart, runs, late] : cases) {
    SCOPED_TRACE(request);
    connect(type).on("60-14", {ok("00")});
    msr_registerCallBkp(record<CardData>);
    emv_registerCallBk(recordEmv);
    reader().once(request, toStart);
    ASSERT_EQ(start(), runs);
    reader().awaitRequest(request);
    unplug(reader());
    device_close();
    replug(reader());
    reader().once("05-01", {ok(), zrg(0x02, 0xA0).after(20ms), late.after(170ms)});
    sent();
    ASSERT_EQ(device_init(), 0);
    msr_registerCallBkp(record<CardData>);
    emv_registerCallBk(recordEmv);
    hotplug_cancelTransactions();
    EXPECT_EQ(std::ranges::count(sent(), "05-01"), 1);

    if (start == chipSale) {
      reader().once(request, {status(0x63), chipResult(ChipDialect::kZrg, chip::kDeclined)});
      ASSERT_EQ(startWhenFree(start), 99);
      const EmvDelivery outcome = events<EmvDelivery>().next();
      EXPECT_EQ(outcome.result ? outcome.result->resultCode : -1, chip::kDeclined);
      continue;
    }
    reader().once(request, {ok(kNewCard).after(50ms)});
    ASSERT_EQ(startWhenFree(start), 0);
    EXPECT_EQ(cardEventsUntilQuiet(), (CardEvents{{CARD_EVENT_DATA, ";5555****2?"}}));
  }

  // A read that the application has started since goes on.
  connect(NVK_DEVICE_TZ2140_USB);
  msr_registerCallBkp(record<CardData>);
  reader().once("02-40", {});
  ASSERT_EQ(tap(), 0);
  reader().awaitRequest("02-40");
  device_close();
  ASSERT_EQ(device_init(), 0);
  sent();
  msr_registerCallBkp(record<CardData>);
  reader().once("02-40", {ok(kNewCard).after(500ms)});
  ASSERT_EQ(tap(), 0);
  reader().awaitRequest("02-40");
  hotplug_cancelTransactions();
  EXPECT_EQ(cardEventsUntilQuiet(), (CardEvents{{CARD_EVENT_DATA, ";5555****2?"}}));
  EXPECT_EQ(std::ranges::count(sent(), "05-01"), 0);
}

/// A start made while what an ended read still sends is being dropped keeps its own answer, which
/// the reader gives at once: from another thread, and as a chip sale from the cancelled read's last
/// callback.
TEST_F(ReadEndings, AStartMadeInTheWindowAfterAnEndingKeepsItsOwnAnswer) {
  const struct {
    int type;
    int (*cancel)();
  } cases[] = {{NVK_DEVICE_TZ2140_USB, ctls_cancelTransaction},
               {NVK_DEVICE_VAQ2, ctls_cancelTransaction},
               {NVK_DEVICE_TZ9120, device_cancelTransaction}};
  for (const auto& [type, cancel] : cases) {
    SCOPED_TRACE(type);
    connect(type);
    msr_registerCallBkp(record<CardData>);
    reader().once("02-", {});
    ASSERT_EQ(tap(), 0);
    reader().awaitRequest("02-");
    reader().once("05-01", {ok()});
    ASSERT_EQ(cancel(), 0);
    EXPECT_EQ(deliveries<CardData>().next().event, CARD_EVENT_CANCELLED);
    reader().once("02-", {ok(kNewCard)});
    ASSERT_EQ(startWhenFree(tap), 0);
    EXPECT_EQ(cardEventsUntilQuiet(), (CardEvents{{CARD_EVENT_DATA, ";5555****2?"}}));
  }

  // The chip sale is started from the last callback of a read that its cancel or its own wait
  // ended, while the reader still sends that read's card.
  for (const bool cancels : {true, false}) {
    SCOPED_TRACE(cancels ? "cancel" : "own wait");
    connect(NVK_DEVICE_TZ2140_USB);
    emv_registerCallBk(recordEmv);
    msr_registerCallBkp([](int event, CardData* card) {
      record(event, card);
      if (event == CARD_EVENT_CANCELLED || event == CARD_EVENT_TIMEOUT) {
        events<int>().push(chipSale());
      }
    });
    if (!cancels) device_setSDKWaitTime(1);
    reader().once("02-40", {});
    reader().once("05-01", {ok(), lateCard().after(250ms)});
    reader().once("60-10", {status(0x63), chipResult(ChipDialect::kZrg, chip::kDeclined)});
    ASSERT_EQ(tap(), 0);
    reader().awaitRequest("02-40");
    if (cancels) {
      EXPECT_EQ(ctls_cancelTransaction(), 0);
    }
    EXPECT_EQ(events<int>().next(), 99);
    const EmvDelivery outcome = events<EmvDelivery>().next();
    EXPECT_EQ(outcome.event, EMV_EVENT_RESULT);
    EXPECT_EQ(outcome.result ? outcome.result->resultCode : -1, chip::kDeclined);
    EXPECT_EQ(cardEventsUntilQuiet(),
              (CardEvents{{cancels ? CARD_EVENT_CANCELLED : CARD_EVENT_TIMEOUT, ""}}));
    device_setSDKWaitTime(300);
  }
}

/// A start that gives up while a VAQ2's auto-poll thread listens: the thread gets nothing of its
/// late answer, whether that comes with the stop's answer or within the window after it.
TEST_F(ReadEndings, AStartThatGivesUpWhileTheAutoPollThreadListensLeavesItNothing) {
  const struct {
    int (*start)();
    Replies toStop;
  } cases[] = {
      {unifiedSale, {withBehind(ok(), lateCard())}},
      {unifiedSale, {ok(), lateCard().after(250ms)}},
      {unifiedSale, {ok(), zrg(0x02, 0x57, kOldCard).after(100ms)}},
      {chipSale, {withBehind(ok(), zrg(0x60, 0x00, kOldCard))}},
      {chipSale, {ok(), zrg(0x60, 0x00, kOldCard).after(250ms)}},
  };
  int number = 0;
  for (const auto& [start, toStop] : cases) {
    SCOPED_TRACE("case " + std::to_string(number++));
    connect(NVK_DEVICE_VAQ2);
    config_setCmdTimeOutDuration(300);
    msr_registerCallBkp(record<CardData>);
    ASSERT_EQ(device_setPollMode(0), 0);
    ASSERT_EQ(device_setPollMode(1), 0);
    emv_registerCallBk(recordEmv);
    const std::string request = start == chipSale ? "60-10" : "02-40";
    reader().once(request, {});
    reader().once("05-01", toStop);
    EXPECT_EQ(start(), 10);
    EXPECT_EQ(cardEventsUntilQuiet(), CardEvents{});
    EXPECT_FALSE(events<EmvDelivery>().poll());

    reader().once(request, {ok(kNewCard).after(50ms)});
    ASSERT_EQ(startWhenFree(start), 0);
    EXPECT_EQ(cardEventsUntilQuiet(), (CardEvents{{CARD_EVENT_DATA, ";5555****2?"}}));
  }
}

/// The library's own wait ends at the very moment that the card comes, or that the application
/// cancels: the read has one final event, the card's, the cancel's or the timeout's, and the next
/// read gets only its own card.
TEST_F(ReadEndings, AReadWhoseWaitEndsAsTheCardOrTheCancelComesHasOneEnding) {
  for (const int type : {NVK_DEVICE_TZ2140_USB, NVK_DEVICE_VAQ2}) {
    for (const Millis at : {990ms, 1010ms}) {
      for (const bool cancels : {false, true}) {
        SCOPED_TRACE(std::to_string(type) + ", " + std::to_string(at.count()) + " ms" +
                     (cancels ? ", cancel" : ""));
        connect(type);
        msr_registerCallBkp(record<CardData>);
        device_setSDKWaitTime(1);
        reader().once("02-", cancels ? Replies{} : Replies{ok(kOldCard).after(at)});
        reader().once("05-01", {ok()});
        ASSERT_EQ(tap(), 0);
        if (cancels) {
          reader().awaitRequest("02-");
          sleepFor(at);
          EXPECT_LT(durationOf([] { EXPECT_EQ(ctls_cancelTransaction(), 0); }), 400ms);
        }
        const Delivery<CardData> first = deliveries<CardData>().next();
        CardEvents ending{{first.event, trackOf(*first.record)}};
        std::ranges::copy(cardEventsUntilQuiet(), std::back_inserter(ending));
        const CardEvents byCard{{CARD_EVENT_DATA, ";4111****1?"}};
        const CardEvents byTime{{CARD_EVENT_TIMEOUT, ""}};
        const CardEvents byCancel{{CARD_EVENT_CANCELLED, ""}};
        EXPECT_TRUE(ending == (cancels ? byCancel : byCard) || ending == byTime);
        device_setSDKWaitTime(300);

        reader().once("02-", {ok(kNewCard).after(50ms)});
        ASSERT_EQ(startWhenFree(tap), 0);
        EXPECT_EQ(cardEventsUntilQuiet(), (CardEvents{{CARD_EVENT_DATA, ";5555****2?"}}));
      }
    }
  }
}

TEST_F(ReadEndings, ACloseTellsAUxaKernelReaderToStopAChipStartThatAwaitsItsAnswer) {
  for (const int type : {NVK_DEVICE_TESSOLY_HID, NVK_DEVICE_TINDRAL_II}) {
    SCOPED_TRACE(type);
    connect(type).once("724605", {});
    emv_registerCallBk(recordEmv);
    std::jthread starting{
        [] { events<int>().push(emv_startTransaction(1.00, 0, 2, 0, 30, nullptr, 0, 0)); }};
    reader().awaitRequest("724605");
    sent();
    EXPECT_LT(durationOf([] { EXPECT_EQ(device_close(), 0); }), 1s);
    EXPECT_TRUE(events<int>().poll(5s));
    EXPECT_EQ(sent(), Texts{"724606"});
    EXPECT_EQ(events<EmvDelivery>().poll(300ms), std::nullopt);
  }
}

/// Whether the callbacks close the link at the final event of the work.
std::atomic<bool> closesAtFinalEvent;

void closeFromFinalEvent() {
  if (!closesAtFinalEvent.exchange(false)) return;
  events<int>().push(device_close());
}

void registerClosingCallbacks() {
  emv_registerCallBk([](int readerType, int event, const uint8_t* data, int length,
                        EMVTransactionData* result, EMVCallbackRecord* request, int code) {
    recordEmv(readerType, event, data, length, result, request, code);
    if (event == EMV_EVENT_RESULT) closeFromFinalEvent();
  });
  msr_registerCallBkp([](int event, CardData* card) {
    record(event, card);
    if (event == CARD_EVENT_DATA) closeFromFinalEvent();
  });
}

/// From the last callback of a read or a chip sale, whose reader has given its last word, a close
/// sends nothing and returns, and the next opening's sale gets only its own card or result.
TEST_F(ReadEndings, ACloseFromTheLastCallbackSendsNothingAndLeavesTheNextSaleItsOwn) {
  const struct {
    const char* name;
    int (*start)();
    int runs;
    std::string request;
    Replies toStart;
    Replies toNextStart;
    Outcomes nextOutcomes;
  } cases[] = {
      {"tap",
       tap,
       0,
       "02-40",
       {ok(kOldCard).after(50ms)},
       {ok(kNewCard).after(50ms)},
       {{{CARD_EVENT_DATA, ";5555****2?"}}, {}}},
      {"swipe",
       swipe,
       0,
       "02-40",
       {ok(kOldCard).after(50ms)},
       {ok(kNewCard).after(50ms)},
       {{{CARD_EVENT_DATA, ";5555****2?"}}, {}}},
      {"chip sale",
       chipSale,
       99,
       "60-10",
       {status(0x63), oldChipResult().after(50ms)},
       {status(0x63), newChipResult().after(200ms)},
       {{}, {chip::kDeclined}}},
  };
  for (const auto& work : cases) {
    SCOPED_TRACE(work.name);
    connect(NVK_DEVICE_TZ2140_USB).on("60-14", {ok("00")});
    registerClosingCallbacks();
    closesAtFinalEvent = true;
    reader().once(work.request, work.toStart);
    ASSERT_EQ(work.start(), work.runs);
    ASSERT_EQ(events<int>().poll(5s), 0) << "the close from the callback returns";
    EXPECT_EQ(commandsOf(sent()), Texts{work.request});
    outcomesUntilQuiet();

    ASSERT_EQ(device_init(), 0);
    ASSERT_EQ(device_setCurrentDevice(NVK_DEVICE_TZ2140_USB), 1);
    registerSaleCallbacks();
    reader().once(work.request, work.toNextStart);
    ASSERT_EQ(startWhenFree(work.start), work.runs);
    EXPECT_EQ(outcomesUntilQuiet(), work.nextOutcomes);
  }
}

/// A close of a Tessoly's chip sale with no cardholder request outstanding, and of a TZ9120's
/// unified read and tap: the stop goes out, and what the reader still sends of the ended work at
/// the stop's answer or up to 250 ms after it reaches no sale after the next opening.
TEST_F(ReadEndings, ACloseLeavesTheNextOpeningsSaleNothingOfWhatTheReaderStillSends) {
  const Reply oldUxaResult = chipResult(ChipDialect::kUxa, chip::kApproved, "9C0100");
  const Reply newUxaResult = chipResult(ChipDialect::kUxa, chip::kDeclined, "9C0100");
  for (const Millis late : {0ms, 100ms, 250ms}) {
    const ClosedWork cases[] = {
        {"Tessoly chip sale",
         NVK_DEVICE_TESSOLY_HID,
         chipSale,
         0,
         "72460501",
         {ack()},
         "724606",
         {ack(), oldUxaResult.after(late)},
         {ack(), newUxaResult.after(200ms)},
         {{}, {chip::kDeclined}}},
        {"TZ9120 unified read",
         NVK_DEVICE_TZ9120,
         unifiedSale,
         0,
         "02-",
         {},
         "05-01",
         {ok(), lateCard().after(late)},
         {ok(kNewCard).after(50ms)},
         {{{CARD_EVENT_DATA, ";5555****2?"}}, {}}},
        {"TZ9120 tap",
         NVK_DEVICE_TZ9120,
         tap,
         0,
         "02-",
         {},
         "05-01",
         {ok(), lateCard().after(late)},
         {ok(kNewCard).after(50ms)},
         {{{CARD_EVENT_DATA, ";5555****2?"}}, {}}},
    };
    for (const ClosedWork& work : cases) {
      SCOPED_TRACE(std::string{work.name} + ", " + std::to_string(late.count()) + " ms");
      connect(work.type).on("60-14", {ok("00")});
      registerSaleCallbacks();
      reader().once(work.request, work.toStart);
      ASSERT_EQ(work.start(), work.runs);
      reader().awaitRequest(work.request);
      reader().once(work.stop, work.toStop);
      sent();

      EXPECT_EQ(device_close(), 0);
      EXPECT_EQ(std::ranges::count(sent(), work.stop), 1);
      ASSERT_EQ(device_init(), 0);
      ASSERT_EQ(device_setCurrentDevice(work.type), 1);
      registerSaleCallbacks();
      reader().once(work.request, work.toNextStart);
      ASSERT_EQ(startWhenFree(work.start), work.runs);
      EXPECT_EQ(outcomesUntilQuiet(), work.nextOutcomes);
    }
  }
}

/// After a close cut a tap short and the link was opened again, the cancel of interrupted work
/// cancels nothing: not from a callback of a new read, which goes on, nor once the application has
/// started and finished a read since.
TEST_F(ReadEndings, TheCancelOfInterruptedWorkLeavesAReadStartedSinceTheReopening) {
  for (const bool fromCallback : {true, false}) {
    SCOPED_TRACE(fromCallback ? "from a callback of the new read" : "after the new read");
    connect(NVK_DEVICE_TZ2140_USB);
    msr_registerCallBkp(record<CardData>);
    reader().once("02-40", {});
    ASSERT_EQ(tap(), 0);
    reader().awaitRequest("02-40");
    reader().once("05-01", {ok()});
    device_close();
    ASSERT_EQ(device_init(), 0);
    sent();

    if (fromCallback) {
      msr_registerCallBkp([](int event, CardData* card) {
        record(event, card);
        hotplug_cancelTransactions();
      });
    } else {
      msr_registerCallBkp(record<CardData>);
    }
    reader().once("02-40", {zrg(0x02, 0xA0).after(50ms), ok(kNewCard).after(100ms)});
    sleepFor(400ms);  // Past the window of the close's stop.
    ASSERT_EQ(tap(), 0);
    const CardEvents read = cardEventsUntilQuiet();
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.back(), (CardEvents::value_type{CARD_EVENT_DATA, ";5555****2?"}));
    if (!fromCallback) hotplug_cancelTransactions();
    EXPECT_EQ(commandsOf(sent()), Texts{"02-40"});

    reader().once("02-40", {ok(kNewCard).after(50ms)});
    ASSERT_EQ(tap(), 0);
    EXPECT_EQ(cardEventsUntilQuiet(), (CardEvents{{CARD_EVENT_DATA, ";5555****2?"}}));
  }
}

/// A close while a UXA kernel reader's or a Halvard Pro's chip cancel pauses before its command:
/// the cancel gives 10, the close sends the chip cancel in its place, and nothing of the ended sale
/// reaches the next.
TEST_F(ReadEndings, ACloseInAUxaKernelReadersChipCancelsPauseSendsTheChipCancel) {
  const struct {
    int type;
    ChipDialect dialect;
    std::string cancel;
    Replies accepted;
  } readers[] = {
      {NVK_DEVICE_TESSOLY_HID, ChipDialect::kUxa, "724606", {ack()}},
      {NVK_DEVICE_HALVARD_PRO, ChipDialect::kHalvard, "7246060000", {}},
  };
  for (const auto& [type, dialect, cancel, accepted] : readers) {
    SCOPED_TRACE(type);
    connect(type);
    registerSaleCallbacks();
    reader().once("72460501", accepted);
    ASSERT_EQ(chipSale(), 0);
    reader().awaitRequest("72460501");
    reader().once(cancel, {ack(), chipResult(dialect, chip::kApproved, "9C0100").after(100ms)});
    sent();

    int cancelled = -1;
    std::jthread cancelling{[&] { cancelled = emv_cancelTransaction(); }};
    sleepFor(20ms);
    EXPECT_EQ(device_close(), 0);
    cancelling.join();
    EXPECT_EQ(cancelled, 10) << "device.h: a cancel whose link is closed in its pause";
    EXPECT_EQ(sent(), Texts{cancel});
    outcomesUntilQuiet();

    ASSERT_EQ(device_init(), 0);
    ASSERT_EQ(device_setCurrentDevice(type), 1);
    registerSaleCallbacks();
    Replies next = accepted;
    next.push_back(chipResult(dialect, chip::kDeclined, "9C0100").after(200ms));
    reader().once("72460501", next);
    ASSERT_EQ(startWhenFree(chipSale), 0);
    EXPECT_EQ(outcomesUntilQuiet(), (Outcomes{{}, {chip::kDeclined}}));
  }
}

}  // namespace
}  // namespace nvk::test
