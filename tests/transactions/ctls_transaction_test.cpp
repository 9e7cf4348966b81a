#include <cmath>

#include "support/worker.h"
#include "tests/harness/card_read_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using Tap = CardReadTest;

constexpr int kTz = NVK_DEVICE_TZ2140_USB;
const std::string kSale = "9F02 06 000000000100  9C 01 00  9F03 06 000000000000";

int tap() { return ctls_startTransaction(1.00, 0, 0, 30, nullptr, 0); }

int tapWith(const In& tags, double amount = 1.00) {
  return ctls_startTransaction(amount, 0, 0, 30, tags.data(), tags.length());
}

int activate(const In& tags) { return ctls_activateTransaction(30, tags.data(), tags.length()); }

TEST_F(Tap, TheStartCommandOfEachReader) {
  expectByReader(awaited(tap),
                 {{{11, 12, 13, 14, 16, 17, 23}, {"02-40 1E" + kSale + "DFEF37 01 02"}},
                  {{15}, {"02-40 1E" + kSale}},
                  {{20}, {"02-05 001E 01 000000" + kSale}},
                  {{1, 6, 9, 21}, {}, 23}});
  expectByReader(awaited([] { return activate({""}); }),
                 {{{17, 23}, {"02-40 1E DFEF37 01 02"}}, {{15}, {"02-40 1E"}}, {{20}, {}, 5}});
  expectByReader(awaited([] { return activate({"DFEF37 02 0505  9C 01 09"}); }),
                 {{{15, 17}, {"02-40 1E DFEF37 01 02  9C 01 09"}},
                  {{20}, {"02-05 001E 01 000000  DFEF37 02 0505  9C 01 09"}}});
  expectByReader(awaited([] { return ctls_startTransaction(1, 0, 0, 12216, nullptr, 0); }),
                 {{{20}, {"02-05 2FB8 01 000000" + kSale}}, {{17}, {}, 5}});
}

TEST_F(Tap, ABurstFrameThatBreaksOffIsNoCard) {
  // Reports without the ZRG markers never end a frame.
  const Reply cut = raw("01 00 05" + ascii(";4761739001010010=29122")).in(Reports::kUxa);
  listenTo(NVK_DEVICE_BRAMWAY_III).on("02-40", {status(0xA0), cut});
  BurstModeOn = true;
  ASSERT_EQ(tap(), 0);
  EXPECT_EQ(describe(nextCard()), "status A0");
  EXPECT_EQ(describe(nextCard()), "failed");
  expectIdle();
}

TEST_F(Tap, TheCallersTagsComeFirstAndDecide) {
  const std::string longest = "DF01 82 01EF" + repeat("AB", 495);
  const std::string rest = "9C 01 00  9F03 06 000000000000  DFEF37 01 02";
  const struct {
    std::string tags;
    double amount;
    std::string sent;
  } cases[] = {
      {"", 0.29, "9F02 06 000000000029" + rest},
      {"5F36 01 00", 999'999'999'999, "5F36 01 00  9F02 06 999999999999" + rest},
      {"5F36 01 03", 1.5, "5F36 01 03  9F02 06 000000001500" + rest},
      {"9F02 81 06 000000000777", 1e11, "9F02 06 000000000777" + rest},
      {"DFEF37 01 05  9C 01 20  9F03 06 000000000001", 1,
       "DFEF37 01 05  9C 01 20  9F03 06 000000000001  9F02 06 000000000100"},
      {repeat("5A00", 50), 1, repeat("5A00", 50) + "9F02 06 000000000100" + rest},
      {longest, 1, longest + "9F02 06 000000000100" + rest},
  };
  for (const auto& each : cases) {
    expectByReader(awaited([&] { return tapWith({each.tags}, each.amount); }),
                   {{{kTz}, {"02-40 1E" + each.sent}}});
  }
}

TEST_F(Tap, ABadRequestSendsNothingAndLeavesNothingBehind) {
  EXPECT_EQ(tap(), 147);
  listenTo(kTz);
  for (const double amount : {-0.01, 1e10, 1e12, double{NAN}, double{INFINITY}}) {
    EXPECT_EQ(ctls_startTransaction(amount, 0, 0, 30, nullptr, 0), 5) << amount;
    EXPECT_EQ(ctls_startTransaction(1, amount, 0, 30, nullptr, 0), 5) << amount;
  }
  EXPECT_EQ(tapWith({"9F02 06 000000000100"}, NAN), 5);
  EXPECT_EQ(ctls_startTransaction(1, 0, 256, 30, nullptr, 0), 5);
  EXPECT_EQ(ctls_startTransaction(1, 0, 0, -1, nullptr, 0), 5);
  EXPECT_EQ(tapWith({repeat("5A00", 51)}), 5);
  EXPECT_EQ(activate({repeat("5A00", 51)}), 5);
  EXPECT_EQ(activate({"DF01 82 01F0" + repeat("AB", 496)}), 5);
  EXPECT_EQ(activate({"9F02 06 00"}), 5);

  failThreadCreation();
  EXPECT_TRUE(printedBy([] {
                EXPECT_EQ(tap(), 10);
              }).starts_with("create thread, ctls_startTransaction: "));
  EXPECT_EQ(outcome(), Texts{});
  EXPECT_EQ(sent(), Texts{});
}

TEST_F(Tap, OtherWorkRefusesItInOrder) {
  connect(kTz);
  PassThroughModeOn = true;
  EXPECT_EQ(tapWith({""}, -1), 11);
  const FlagScope camera{isCMRBusy};
  EXPECT_EQ(tap(), 165);
  const FlagScope read{isMSRBusy};
  EXPECT_EQ(tap(), 151);
  const FlagScope pin{isPINBusy};
  EXPECT_EQ(activate({""}), 149);
}

TEST_F(Tap, WhatEachReplyGives) {
  const Reply atWork = status(0xA0);
  const std::string marks = "9F06 07 A0000001523010  9F71 02 00A7";
  const std::string cut = zrgFrame(0x02, 0x00, kCard + repeat("11", 100)).substr(0, 2 * 63);
  expectEvents(
      tap, {{kTz, {ok(kCard).after(20s)}, {kCardRead}},
            {kTz, {status(0x23, kCard)}, {kCardRead}},
            {kTz,
             {atWork, raw("02016B4C").after(1s), atWork.after(1s), status(0x57, kCard).after(1s)},
             {"status A0", "status A0", kCardRead}},
            {kTz, {status(0x08)}, {"status 08"}},
            {kTz, {status(0x0A, kCard + marks)}, {"status 0A"}},
            {kTz, {}, {"timeout"}},
            {kTz, {atWork}, {"status A0", "timeout"}},
            {kTz, {atTheLastMoment(0xA0, "")}, {"status A0", "timeout"}},
            {kTz, {atTheLastMoment(0x08, "")}, {"timeout"}},
            {kTz, {atTheLastMoment(0x3D, kCard)}, {kCardRead}},
            {kTz, {atTheLastMoment(0x0A, kCard)}, {"status data ;4*1?"}},
            {kTz, {atTheLastMoment(0x0A, kCard + marks)}, {"status aid ;4*1?"}},
            {kTz, {atTheLastMoment(0x02, "")}, {"failed 02"}},
            {kTz, {ok("DFEE25 02 3001")}, {"status"}},
            {kTz, {raw(cut)}, {"failed"}},
            {kTz, {atWork, raw(zrgFrame(0x02, 0x00, kCard) + "FF")}, {"status A0", kCardRead}},
            {kTz, {atWork, zrg(0x60, 0x0B)}, {"status A0", "failed 0B"}}});

  listenTo(kTz).on("02-40", {status(0x0C, "E0E1")});
  ASSERT_EQ(tap(), 0);
  const auto refusal = nextCard().record;
  EXPECT_EQ(hex(refusal->rawBytes, refusal->rawBytesLen), "E0E1");
}

TEST_F(Tap, WhatEachReplyGivesInBurstMode) {
  const auto start = [] {
    BurstModeOn = true;
    return tap();
  };
  const Reply atWork = status(0xA0);
  const Reply tracks = raw("01 00 05" + ascii(";4=25126") + "C1C2");
  expectEvents(start, {{13, {atWork, tracks}, {"status A0", "data ;4=25126"}},
                       {13, {atWork, raw("07 07 07 07 07 07 07")}, {"status A0", "failed"}},
                       {13, {ok(kCard)}, {kCardRead}},
                       {13, {atTheLastMoment(0xA3, kCard)}, {"failed A3"}},
                       {kTz, {atTheLastMoment(0xA3, kCard)}, {kCardRead}},
                       {kTz, {atTheLastMoment(0x3D, kCard)}, {"failed 3D"}},
                       {kTz, {atWork, tracks}, {"status A0", "failed"}}});
}

TEST_F(Tap, FramesThatTrailAResultAreNotTakenForTheNextCard) {
  const Reply trailer = status(0x0B).after(100ms);
  const struct {
    int type;
    bool bursts;
    Replies replies;
  } cases[] = {{17, false, {status(0x0C), trailer}},
               {13, false, {ok("DFEE25 02 3001"), trailer, trailer}},
               {15, false, {ok("00 DFEE25 02 3001"), trailer, trailer}},
               {15, true, {ok(kCard), trailer}}};
  for (const auto& [type, bursts, replies] : cases) {
    listenTo(type).on("02-40", {status(0x23, kCard).after(1s)});
    reader().once("02-40", replies);
    BurstModeOn = bursts;
    ASSERT_EQ(tap(), 0);
    nextCard();
    sleepFor(1ms);
    ASSERT_EQ(tap(), 0);
    EXPECT_EQ(outcome(), Texts{kCardRead}) << type;
  }
}

TEST_F(Tap, ARequestThatDoesNotGoOutFailsAtOnce) {
  listenTo(kTz).failWrites();
  ASSERT_EQ(tap(), 0);
  sleepFor(100ms);
  EXPECT_EQ(delivered(), Texts{"failed"});
}

TEST_F(Tap, ACancelEndsTheWaitBeforeOrAfterTheReadersFirstWord) {
  for (const Replies& replies : {Replies{}, Replies{status(0xA0)}}) {
    listenTo(kTz).on("02-40", replies);
    ASSERT_EQ(tap(), 0);
    sleepFor(5s);
    delivered();
    EXPECT_LT(durationOf([] { EXPECT_EQ(ctls_cancelTransaction(), 0); }), kLongestCancel);
    EXPECT_EQ(outcome(), Texts{"cancelled"});
    EXPECT_EQ(sent().back(), "05-01");
  }
}

TEST_F(Tap, TheCancelCommandOfEachReader) {
  cancelMode = true;
  expectByReader(ctls_cancelTransaction,
                 {{{11, 13, 15, 17, 20}, {"05-01"}}, {{23}, {"05-01 01"}}, {{1, 21}, {}, 23}});
  connect(kTz).on("05-01", Replies{});
  EXPECT_EQ(ctls_cancelTransaction(), 10);
}

TEST_F(Tap, ARefusedCancelDoesNotEndTheNextRead) {
  listenTo(kTz).on("05-01", {status(0x0B)});
  reader().on("02-40", {ok(kCard).after(1s)});
  EXPECT_EQ(ctls_cancelTransaction(), 0x0B);
  ASSERT_EQ(tap(), 0);
  EXPECT_EQ(outcome(), Texts{kCardRead});
}

TEST_F(Tap, AReadStartedWhileACancelIsOnItsWayNeitherBlocksItNorIsEndedByIt) {
  listenTo(kTz).on("02-40", {ok(kCard).after(10s)});
  reader().once("02-40", {});
  ASSERT_EQ(tap(), 0);
  sleepFor(1s);
  ASSERT_EQ(startWorker([] { EXPECT_LT(durationOf(ctls_cancelTransaction), kLongestCancel); }), 0);
  EXPECT_EQ(describe(nextCard()), "cancelled");
  sleepFor(1ms);
  sent();

  ASSERT_EQ(tap(), 0);
  EXPECT_EQ(outcome(), Texts{kCardRead});
  EXPECT_EQ(sent().front(), "05-01");
}

TEST_F(Tap, AReadCancelledBeforeItsRequestWentOutNeverSendsIt) {
  listenTo(kTz);
  const FlagScope earlierCancel{isCancelCmd};
  ASSERT_EQ(tap(), 0);
  EXPECT_EQ(ctls_cancelTransaction(), 0);
  EXPECT_EQ(describe(nextCard()), "cancelled");
  EXPECT_EQ(sent(), Texts{"05-01"});
}

TEST_F(Tap, ItsOwnCallbackMayCancelButNotStart) {
  connect(kTz).on("02-40", {status(0xA0)});
  msr_registerCallBkp([](int event, CardData* card) {
    EXPECT_EQ(tap(), 151);
    if (event == CARD_EVENT_READER_STATUS) {
      EXPECT_EQ(ctls_cancelTransaction(), 0);
    }
    record(event, card);
  });
  ASSERT_EQ(tap(), 0);
  EXPECT_EQ(outcome(), (Texts{"status A0", "cancelled"}));
}

TEST_F(Tap, ACloseOrARemovalEndsItSilentlyAndTheNextReadWorks) {
  const std::function<void()> losses[] = {[] {
                                            device_close();
                                            device_init();
                                          },
                                          [&] {
                                            unplug(reader());
                                            winCallback(0);
                                            replug(reader());
                                            winCallback(1);
                                          }};
  for (const auto& loseAndReopen : losses) {
    listenTo(kTz).on("02-40", {ok(kCard)});
    reader().once("02-40", {});
    ASSERT_EQ(tap(), 0);
    sleepFor(1s);
    EXPECT_LT(durationOf(loseAndReopen), 1s);
    listen();
    EXPECT_EQ(outcome(), Texts{});

    ASSERT_EQ(tap(), 0);
    EXPECT_EQ(outcome(), Texts{kCardRead});
  }
}

}  // namespace
}  // namespace nvk::test
