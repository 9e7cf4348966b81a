#include "support/worker.h"
#include "tests/harness/card_read_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using Swipe = CardReadTest;

constexpr int kTz = NVK_DEVICE_TZ2140_USB;
constexpr int kTessoly = NVK_DEVICE_TESSOLY_HID;
constexpr int kHalvard = NVK_DEVICE_HALVARD_PRO;

const std::string kTessolyPoll = "7346510130";
const std::string kHalvardPoll = "7646300000";

/// What follows the ACK of a clear swipe record with track 2 alone.
const std::string kStripe = "00 01 00  00 05 00  00 0000" + ascii(";4*1?");

int swipe() { return msr_startMSRSwipe(20); }
int swipeOnce() { return msr_startMSRSwipe(0); }

TEST_F(Swipe, TheCommandsOfEachReader) {
  connect(kTessoly).on("", {nak(0x6A00)});
  EXPECT_EQ(swipe(), 0x6A00);
  EXPECT_EQ(sent().size(), 3U) << "the two queries of the first swipe, though they fail";
  expectIdle();

  // A swipe that its own wait ends tells a Tessoly to stop, as its cancel does.
  expectByReader(awaited(swipeOnce),
                 {{{1, 3, 5}, {"7353011A0132", "7346500130", kTessolyPoll, "7353011A0130"}},
                  {{2}, {"531A0132", "7353011A0130"}},
                  {{6}, {"7646310000", kHalvardPoll}},
                  {{7, 8, 9, 13, 14, 15, 21, 22}, {}}});
  expectByReader(awaited([] { return msr_startMSRSwipe(255); }),
                 {{{11, 12, 16, 17, 18, 19}, {"02-40 FF"}},
                  {{23}, {"02-40 FF DFEF37 01 01"}},
                  {{20},
                   {"02-05 003C 04 000000  9A 03 170622  9C 01 00  9F02 06 000000000100"
                    "9F03 06 000000000000  9F21 03 171005"}}});
}

TEST_F(Swipe, ARefusedStartLeavesNothingBehind) {
  expectByReader([] { return msr_startMSRSwipe(256); }, {{{1}, {}, 4}, {{17}, {}, 5}});
  for (const int type : {kHalvard, kTz}) {
    const bool isUxa = type == kHalvard;
    listenTo(type);
    failThreadCreation();
    EXPECT_TRUE(printedBy([] {
                  EXPECT_EQ(swipe(), 10);
                }).starts_with("create thread, msr_startMSRSwipe: "));
    EXPECT_EQ(outcome(), Texts{});

    const FlagScope read{isMSRBusy};
    EXPECT_EQ(swipe(), isUxa ? 5 : 148);
    const FlagScope pin{isPINBusy};
    EXPECT_EQ(swipe(), isUxa ? 6 : 149);
    AutoPollOn = true;
    EXPECT_EQ(swipe(), isUxa ? 24 : 11);
  }
}

TEST_F(Swipe, WhatEachZrgReplyGives) {
  const std::string marks = "9F06 07 A0000001523010  9F71 02 00A7";
  expectEvents(swipe, {{kTz, {status(0xA0), ok(kCard).after(5s)}, {"status A0", kCardRead}},
                       {23, {status(0x57, kCard)}, {kCardRead}},
                       {kTz, {status(0x08)}, {"status 08"}},
                       {kTz, {status(0x0A, kCard)}, {"status 0A"}},
                       {kTz, {}, {"timeout"}},
                       {kTz, {ok("DFEE25 02 3001")}, {"status 3001"}},
                       {kTz, {ok("01 DFEE25 02 3002")}, {"status 3002"}},
                       {kTz, {atTheLastMoment(0x0A, kCard)}, {"status data ;4*1?"}},
                       {kTz, {atTheLastMoment(0x0A, kCard + marks)}, {"status aid ;4*1?"}},
                       {kTz, {atTheLastMoment(0x3D, kCard)}, {"status 3D"}},
                       {kTz, {status(0xA0), raw("C0FFEE")}, {"status A0", "failed"}}});
}

TEST_F(Swipe, AUxaReaderIsPolledUntilItHasACard) {
  for (const auto& [type, poll] : {std::pair{kTessoly, kTessolyPoll}, {kHalvard, kHalvardPoll}}) {
    listenTo(type).on(poll, {ack(kStripe)});
    reader().once(poll, {ack()});
    reader().once(poll, {nak(0x6A00)});
    ASSERT_EQ(swipe(), 0);
    EXPECT_GE(durationOf([] { EXPECT_EQ(describe(nextCard()), kCardRead); }), 1s);
    EXPECT_EQ(outcome(), Texts{});
    EXPECT_EQ(std::ranges::count(sent(), poll), 3);
  }

  listenTo(kTessoly).on(kTessolyPoll, {nak(0x8300)});
  ASSERT_EQ(swipe(), 0);
  EXPECT_EQ(outcome(), Texts{"failed"});
}

TEST_F(Swipe, HowLongAUxaReaderWaits) {
  const struct {
    int type;
    Seconds asked, waited;
  } cases[] = {{kTessoly, 31s, 30s}, {2, 200s, 200s}, {kHalvard, 40s, 40s}};
  for (const auto& [type, asked, waited] : cases) {
    listenTo(type).on(kHalvardPoll, Replies{});
    ASSERT_EQ(msr_startMSRSwipe(static_cast<int>(asked.count())), 0);
    sleepFor(waited - 100ms);
    EXPECT_EQ(delivered(), Texts{});
    sleepFor(2s);
    EXPECT_EQ(delivered(), Texts{"timeout"});
    expectIdle();
  }
}

TEST_F(Swipe, ACancelEndsItOnEachReader) {
  const std::pair<int, Texts> cases[] = {{kTessoly, {"7353011A0130", "7353011A0130"}},
                                         {kHalvard, {}},
                                         {kTz, {"05-01"}},
                                         {23, {"05-01"}}};
  for (const auto& [type, commands] : cases) {
    listenTo(type).on("02-40", Replies{});
    reader().on("7353011A0130", {nak(0x6A00)});
    ASSERT_EQ(swipe(), 0);
    sleepFor(1200ms);
    sent();
    EXPECT_EQ(msr_cancelMSRSwipe(), 0);
    EXPECT_EQ(outcome(), Texts{"cancelled"});
    EXPECT_EQ(sent(), commands);
  }
}

TEST_F(Swipe, ACancelEndsAPollThatTheReaderLeavesUnanswered) {
  const std::string stop = "7353011A0130";
  for (const auto& [type, stops] : {std::pair{kTessoly, 1}, {kHalvard, 0}}) {
    listenTo(type).on(kTessolyPoll, Replies{});
    reader().on(kHalvardPoll, Replies{});
    reader().on(stop, {ack()});
    ASSERT_EQ(swipe(), 0);
    sleepFor(1200ms);
    // The poll under way would else hold the link for as long as the swipe may take.
    EXPECT_LT(durationOf([] { EXPECT_EQ(msr_cancelMSRSwipe(), 0); }), kLongestCancel);
    EXPECT_EQ(outcome(), Texts{"cancelled"});
    EXPECT_EQ(std::ranges::count(sent(), stop), stops);
    expectIdle();
  }
}

TEST_F(Swipe, ATessolyIsArmedOnlyAfterTheCancelOfTheSwipeBefore) {
  listenTo(kTessoly);
  ASSERT_EQ(swipe(), 0);
  sleepFor(400ms);
  ASSERT_EQ(startWorker([] { EXPECT_EQ(msr_cancelMSRSwipe(), 0); }), 0);
  EXPECT_EQ(describe(nextCard()), "cancelled");
  sleepFor(1ms);
  sent();

  ASSERT_EQ(swipeOnce(), 0);
  EXPECT_EQ(outcome(), Texts{"timeout"});
  EXPECT_EQ(sent(),
            (Texts{"7353011A0130", "7353011A0132", "7346500130", kTessolyPoll, "7353011A0130"}));
}

TEST_F(Swipe, TheContactlessCancelDoesNotHangBehindIt) {
  listenTo(NVK_DEVICE_VAQ2).on("02-40", Replies{});
  ASSERT_EQ(swipe(), 0);
  sleepFor(1s);
  EXPECT_LT(durationOf([] { EXPECT_EQ(ctls_cancelTransaction(), 0); }), kLongestCancel);
  EXPECT_EQ(outcome(), Texts{"cancelled"});
}

TEST_F(Swipe, ACloseEndsItSilently) {
  for (const int type : {kTessoly, kHalvard, kTz}) {
    listenTo(type).on("02-40", Replies{});
    ASSERT_EQ(swipe(), 0);
    sleepFor(1200ms);
    device_close();
    device_init();
    listen();
    EXPECT_TRUE(awaitWorkers(50ms));
    EXPECT_EQ(outcome(), Texts{});
  }
}

TEST_F(Swipe, AUxaSwipeOutlivesARemovalAndEndsWithOneEvent) {
  const auto startAndRemove = [this](int type) {
    listenTo(type);
    ASSERT_EQ(swipe(), 0);
    sleepFor(1200ms);
    unplug(reader());
    winCallback(0);
  };
  for (const int type : {kTessoly, kHalvard}) {
    SCOPED_TRACE(type);
    startAndRemove(type);
    sleepFor(5s);
    replug(reader());
    sent();
    winCallback(1);
    EXPECT_EQ(outcome(), Texts{"cancelled"});
    EXPECT_EQ(std::ranges::count(sent(), type == kTessoly ? kTessolyPoll : kHalvardPoll), 0)
        << "the reader that arrived is not taken for the one that was armed";

    // Without an arrival it lasts until its timeout, which callbacks that are back then hear of.
    startAndRemove(type);
    restoreCallbacks();
    sleepFor(10s);
    EXPECT_EQ(delivered(), Texts{});
    EXPECT_EQ(outcome(), Texts{"timeout"});

    // A close is the end of it, also when the reader is away.
    startAndRemove(type);
    restoreCallbacks();
    device_close();
    EXPECT_TRUE(awaitWorkers(1s));
    EXPECT_EQ(delivered(), Texts{});
  }
}

TEST_F(Swipe, TheStripeBufferIsFetchedOnRequest) {
  expectByReply(msr_readMSRData, {{kTessoly, ack("AABB"), 0, "06AABB"},
                                  {kHalvard, ack("AABB"), 0, "06AABB", 3},
                                  {kHalvard, ack("AABB"), 22, "", 2},
                                  {kTessoly, ack(), 10},
                                  {kTessoly, nak(0x8300), 0x8300},
                                  {kTz, ok(), 0, repeat("00", 2048), 2048},
                                  {21, ack("AABB"), 10}});
  expectByReply(msr_getMSRData, {{kHalvard, ack("AABB"), 0, "06AABB"},
                                 {kTessoly, ack(), 2},
                                 {kTessoly, ack(repeat("AA", 1024)), 22, "", 4096},
                                 {2, ack(), 0, repeat("00", 1024), 1024},
                                 {21, ack("AABB"), 2}});
  expectByReader([] { return msr_readMSRData(nullptr, nullptr); }, {{{1, 17}, {}, 4}});
  expectByReader([] { return msr_getMSRData(nullptr, nullptr); }, {{{1}, {}, 4}, {{17}, {}, 5}});
  expectByReader(msr_clearMSRData, {{{6}, {"7646310000"}}, {{1, 17}, {}, 23}});
  expectByReader(msr_flushTrackData, {{{20}, {"17-02"}}, {{1}, {}, 23}, {{17}, {}, 2}});
}

}  // namespace
}  // namespace nvk::test
