#include "support/hex.h"
#include "tests/harness/card_read_test.h"

namespace nvk::test {
namespace {

using namespace sim;

constexpr int kTz = NVK_DEVICE_TZ2140_USB;
constexpr int kVaq = NVK_DEVICE_VAQ2;

const Reply kPushedCard = zrg(0x02, 0x57, kCard);
const std::string kDump = "\nR0 = 20001000\n";

class AutoPoll : public CardReadTest {
 protected:
  /// A reader that the auto-poll thread listens to.
  Reader& poll(int type) {
    listenTo(type);
    AutoPollOn = BurstModeOn = true;
    startAutoPollThread();
    return reader();
  }

  /// The card-data events that the frames give.
  Texts after(const Replies& frames) {
    reader().push(frames);
    sleepFor(1s);
    return delivered();
  }

  int chipStarts() {
    return static_cast<int>(std::ranges::count_if(
        sent(), [](const std::string& request) { return request.starts_with("60-10"); }));
  }
};

/// Data with which a refusal ends in 00.
std::string dataWithZeroCheckByte() {
  for (int filler = 0;; ++filler) {
    std::string data = be(filler);
    if (zrgFrame(0x60, 0x0B, data).ends_with("00")) return data;
  }
}

TEST_F(AutoPoll, TheModeCommandsOfEachReader) {
  expectByReader([] { return device_setPollMode(1); },
                 {{{11, 14, 15, 17, 23}, {"01-01 01"}}, {{1, 9, 20}, {}, 10}, {{21}, {}, 2}});
  expectByReader([] { return device_setBurstMode(1); }, {{{11, 13, 15, 17}, {"04-00 FFF7 01 01"}},
                                                         {{23}, {"04-00 DFEE7E 01 01"}},
                                                         {{1, 20}, {}, 10},
                                                         {{14, 21}, {}, 2}});
  expectByReader([] { return device_setBurstMode(0); }, {{{14}, {"04-00 FFF7 01 00"}}});
  expectByReader([] { return device_setBurstMode(2); }, {{{1, 17}, {}, 3333}});
  expectByReader([] { return device_enablePassThrough(7); },
                 {{{11, 20, 23}, {"2C-01 01"}}, {{1, 6}, {}, 10}, {{22}, {}, 2}});
  expectByReader([] { return device_enablePassThrough(0); }, {{{17}, {"2C-01 00"}}});
  expectByReader([data = In{"AABB"}] { return device_enhancedPassthrough(data.data(), 2); },
                 {{{20}, {"2C-11 AABB"}}, {{1, 17, 23}, {}, 10}, {{21}, {}, 2}});
}

TEST_F(AutoPoll, AModeChangesOnlyWhenTheReaderAgrees) {
  for (const uint8_t answer : "0B 00"_hex) {
    connect(kTz).on("", {status(answer)});
    EXPECT_EQ(device_setPollMode(0), answer);
    EXPECT_EQ(device_setBurstMode(1), answer);
    EXPECT_EQ(device_passthroughOnICC(), answer);
    const std::array<bool, 4> modes{AutoPollOn, isThreadRunnning, BurstModeOn, PassThroughModeOn};
    EXPECT_EQ(std::ranges::count(modes, answer == 0), 4);
  }
  const FlagScope read{isMSRBusy};
  EXPECT_EQ(device_setPollMode(1), 148);
  EXPECT_EQ(device_passthroughOffICC(), 148);
}

TEST_F(AutoPoll, WhatEachPushedCardGives) {
  const std::string prompt = zrgFrame(0x61, 0x01, "03 0000");
  const std::string keyRecord = "02 0C00 80 00 00 05 00 02 00" + ascii(";4*1?") + "1122 03";
  const ReadCase cases[] = {
      {kVaq, {kPushedCard}, {kCardRead}},
      {kTz, {kPushedCard, kPushedCard}, {kCardRead, kCardRead}},
      {kTz, {zrg(0x02, 0x57, kCard + repeat("00", 3000))}, {kCardRead}},
      {15, {zrg(0x02, 0x00, kCard)}, {kCardRead}},
      {13, {raw("01 00 05" + ascii(";4=25126") + "C1C2")}, {"data ;4=25126"}},
      // These tracks have the bytes of a prompt where a ZRG frame has its command.
      {13, {raw("01 00 05" + ascii("%B45678a\x01;4=25126") + "C1C2")}, {"data ;4=25126"}},
      {kVaq, {zrg(0x02, 0xA0)}, {"status"}},
      {kVaq, {raw(prompt)}, {}},
      {kVaq, {raw(prompt + zrgFrame(0x02, 0x57, kCard))}, {kCardRead}},
      {kVaq, {zrg(0xEE, 0xF0, "01"), raw("45 00 55 00 01 41")}, {}},
      {kVaq, {zrg(0x18, 0x00)}, {"failed"}},
      {kVaq, {raw(ascii("<DvcMsg/>")), zrg(0x18, 0x00), kPushedCard}, {"data", kCardRead}},
      {21, {raw(keyRecord).in(Reports::kZrg)}, {kCardRead}},
  };
  for (const ReadCase& each : cases) {
    poll(each.type);
    EXPECT_EQ(after(each.replies), each.events) << "case " << &each - cases;
  }
}

TEST_F(AutoPoll, EmvResultsErrorsAndCardEventsGoToTheEmvCallback) {
  poll(kVaq);
  EXPECT_EQ(after({zrg(0x60, 0x00, "00 DFEE25 02 0002")}), Texts{});
  EXPECT_EQ(events<EmvDelivery>().next().result->resultCode, 2);

  const std::string refusal = zrgFrame(0x60, 0x0B, dataWithZeroCheckByte());
  after({raw(zrgFrame(0x61, 0x01, "03") + refusal)});
  const EmvDelivery error = events<EmvDelivery>().next();
  EXPECT_EQ(std::tie(error.event, error.code, error.data), std::tuple(15, 0x0B, refusal));

  listenTo(NVK_DEVICE_TESSOLY_HID);
  startAutoPollThread();
  after({uxa("4E 20 00 01")});
  const EmvDelivery card = events<EmvDelivery>().next();
  EXPECT_EQ(std::tie(card.event, card.code), std::tuple(18, 2));
}

TEST_F(AutoPoll, NoticesGoToTheirCallbacks) {
  poll(kVaq);
  s_pPIN_f.set(record<PINData>);
  s_pLCD_f.set(record<LCDEventData>);
  s_pCSFS_f.set([](uint8_t status) { events<int>().push(status); });
  const std::string event = "07 50 DF EF 36 04 03 01 02 03 04 00";
  EXPECT_EQ(after({raw("02025B2F"), raw("02034B0E"), zrg(0x61, 0x03, "2A"), raw(event),
                   zrg(0x61, 0xFF, "0001 0002 4100 4200 07"), zrg(0xF2, 0x00, "05")}),
            Texts{});

  EXPECT_EQ(hex(deliveries<PINData>().next().record->rawFrameBytes), "02025B2F");
  EXPECT_EQ(hex(deliveries<PINData>().next().record->rawFrameBytes), "02034B0E");
  EXPECT_EQ(deliveries<PINData>().next().record->keyBytes[0], 0x2A);
  const auto rawEvent = deliveries<LCDEventData>().next().record;
  EXPECT_EQ(hex(rawEvent->rawFrame, rawEvent->rawFrameLen), plain(event));
  EXPECT_EQ(deliveries<LCDEventData>().next().record->eventValue, 7);
  EXPECT_EQ(events<int>().next(), 5);
}

TEST_F(AutoPoll, AnInsertedCardIsChargedTheStoredAmountWithTwoPlaces) {
  poll(kTz).on("60-10", {status(0x0B)});
  device_setTransactionExponent(0);
  emv_setTransactionParameters(12.34, 0, 0, 30, nullptr, 0);
  after({raw("03 A3 01")});
  EXPECT_TRUE(sent().at(0).starts_with("60-10 " + plain("00 001E 001E 9F02 06 000000001234")));
}

TEST_F(AutoPoll, ASeatedCardStartsOneTransactionUntilItIsTakenOut) {
  listenTo(kTz).on("60-14", {ok("02")});
  reader().on("60-10", {status(0x0B)});
  ASSERT_EQ(device_setPollMode(0), 0);
  sleepFor(5s);
  EXPECT_EQ(chipStarts(), 1);

  reader().once("60-14", {status(0x0A)});
  ASSERT_EQ(device_setPollMode(1), 0);
  ASSERT_EQ(device_setPollMode(0), 0);
  sleepFor(5s);
  EXPECT_EQ(chipStarts(), 0);

  reader().once("60-14", {ok("00")});
  sleepFor(5s);
  EXPECT_EQ(chipStarts(), 1);
  EXPECT_EQ(after({kPushedCard}), Texts{}) << "without burst mode it does not listen";
}

TEST_F(AutoPoll, CommandsGetTheirRepliesWhileItRunsAlsoFromItsCallbacks) {
  poll(kVaq).on("2C-01", {status(0x0B).after(20ms)});
  for (int round = 0; round < 20; ++round) {
    sleepFor(7ms * round);
    EXPECT_LT(durationOf([] { EXPECT_EQ(device_passthroughOnICC(), 0x0B); }), 50ms);
  }
  msr_registerCallBkp([](int, CardData*) { events<int>().push(device_passthroughOnICC()); });
  after({kPushedCard});
  EXPECT_EQ(events<int>().next(), 0x0B);
}

TEST_F(AutoPoll, ItKeepsListeningToAVaq2ReaderButStandsAsideForOtherWork) {
  poll(kVaq);
  ASSERT_EQ(device_setPollMode(1), 0);
  FlagScope pinEntry{isPINBusy};
  sleepFor(1s);
  EXPECT_EQ(after({kPushedCard}), Texts{});
  pinEntry.end();
  EXPECT_EQ(after({}), Texts{kCardRead});
}

TEST_F(AutoPoll, ItCanBeStoppedAndStartedAgainAtOnceAlsoFromItsOwnCallback) {
  poll(kTz);
  ASSERT_EQ(device_setPollMode(1), 0);
  EXPECT_TRUE(awaitWorkers(1ms));

  failThreadCreation();
  EXPECT_TRUE(printedBy([] {
                EXPECT_EQ(device_setPollMode(0), 10);
              }).starts_with("create thread, device_setPollMode: "));
  ASSERT_EQ(device_setPollMode(0), 0);
  msr_registerCallBkp([](int event, CardData* card) {
    EXPECT_EQ(device_setPollMode(1), 0);
    EXPECT_EQ(device_setPollMode(0), 0);
    record(event, card);
  });
  EXPECT_EQ(after({kPushedCard, kPushedCard.after(500ms)}), (Texts{kCardRead, kCardRead}));
}

TEST_F(AutoPoll, ACallbackThatBlocksDoesNotHangAClose) {
  poll(kVaq);
  msr_registerCallBkp([](int, CardData*) { events<int>().next(); });
  after({kPushedCard});
  EXPECT_LT(durationOf(device_close), 10s);

  poll(kVaq);
  events<int>().push(0);
  EXPECT_EQ(after({kPushedCard}), Texts{kCardRead});
}

TEST_F(AutoPoll, ACrashDumpIsSavedAndReportedAndTheLinkClosed) {
  poll(kVaq).push({raw(ascii(kDump)), raw(ascii("R1 = 0\n")), raw(ascii("<DvcMsg"))});
  const Delivery<CardData> report = nextCard();
  EXPECT_EQ(report.event, 7);
  EXPECT_STREQ(reinterpret_cast<const char*>(report.record->track1), "coreDump.txt");
  EXPECT_EQ(contentOf("coreDump.txt"), kDump + "R1 = 0\n<DvcMsg");
  EXPECT_EQ(modeOf("coreDump.txt"), 0600U);
  EXPECT_EQ(outcome(), Texts{});
  EXPECT_EQ(device_isConnected(), 0);
}

TEST_F(AutoPoll, ADumpThatNeverEndsIsReportedAfterTheWaitTime) {
  sdkWaitTime = 5;
  Replies dump{raw(ascii(kDump))};
  dump.insert(dump.end(), 400, raw(ascii("R1 = 0\n")).after(50ms));
  poll(kVaq).push(dump);
  Delivery<CardData> report;
  const Millis took = durationOf([&] { report = nextCard(); });
  EXPECT_EQ(report.event, 7);
  EXPECT_LE(took, 6s);
  // The link is closed after the report's callback has returned, on the thread that captured.
  EXPECT_EQ(outcome(), Texts{});
  EXPECT_EQ(device_isConnected(), 0);
}

TEST_F(AutoPoll, ACloseDuringACaptureStillReportsIt) {
  poll(kVaq).push({raw(ascii(kDump))});
  sleepFor(50ms);
  device_close();
  EXPECT_EQ(delivered(), Texts{"core dump"});

  poll(kVaq);
  EXPECT_EQ(after({kPushedCard}), Texts{kCardRead});
}

TEST_F(AutoPoll, ALinkThatTheReportsCallbackOpensAnewStaysOpen) {
  poll(kVaq);
  msr_registerCallBkp([](int, CardData*) {
    device_close();
    EXPECT_EQ(device_init(), 0);
    listen();
    startAutoPollThread();
  });
  after({raw(ascii(kDump))});
  EXPECT_EQ(after({kPushedCard}), Texts{kCardRead});
}

TEST_F(AutoPoll, ADumpThatCannotBeSavedIsDropped) {
  setCoreDumpLogFile("missing/dump", 12);
  poll(kVaq);
  EXPECT_EQ(printedBy([&] {
              EXPECT_EQ(after({raw(ascii(kDump)), kPushedCard}), Texts{kCardRead});
            }),
            "Could not open file for core dump!!!\n");
}

}  // namespace
}  // namespace nvk::test
