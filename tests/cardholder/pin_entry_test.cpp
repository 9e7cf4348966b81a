// The life of an entry of every kind: its result, its deadline, its cancel and its link.

#include "link/exchange.h"
#include "tests/cardholder/pin_fixture.h"

namespace nvk::test {
namespace {

using namespace sim;

struct Kind {
  std::string name;
  int reader;
  int (*prompt)();
  std::string request;
  Reply answer;
  std::string result;
  Millis deadline;
  Texts sentAtDeadline;
  std::string cancel;
};

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

std::vector<Kind> kinds() {
  const std::string value = hex(kPromptValue);
  std::vector<Kind> all{
      {"HalvardPin",
       6,
       halvardPin,
       "7646AE0E00 02 01 0200 1400 0200 0A00 0200 454E",
       ack("000000000000 0A00" + kKsn + "0800" + kBlock),
       kCapturedPinEvent,
       30s,
       {},
       "7646AE010000"},
      {"Capture",
       23,
       capturePin,
       "62-01 11 06 343131313131 0C 04 03 50494E",
       zrg(0x62, 0, kCapturedPin),
       kCapturedPinEvent,
       31s,
       {"62-00"},
       "62-00"},
      {"OpenCapture",
       23,
       capturePinExt,
       "62-01 01 00 06 04 01 41 02 4243",
       zrg(0x62, 0, kCapturedPin),
       kCapturedPinEvent,
       0s,
       {},
       "62-00"},
      {"Amount",
       23,
       amount,
       "62-04 00 0F 01 546970" + value,
       zrg(0x62, 0, "00 3135"),
       "5 input=3135",
       31s,
       {},
       "62-00"},
      {"FunctionKey",
       23,
       functionKey,
       "62-02",
       zrg(0x62, 0, "00 4631"),
       "5 keys=4631",
       31s,
       {},
       "62-00"},
      {"Digits",
       23,
       digits,
       "62-03 01 10 02 5A6970" + value,
       zrg(0x62, 0, "00 3930"),
       "5 input=3930",
       31s,
       {"62-00"},
       "62-00"},
      {"FelicaCode",
       23,
       felica_getCode,
       "2C-45",
       zrg(0x2C, 0, "3132"),
       "5 input=3132",
       181s,
       {},
       "2C-46"},
  };
  for (const auto& [road, type] : {std::pair{"Direct", 9}, {"PassedThrough", -1}}) {
    const auto rk = [&](std::string name, int (*prompt)(), auto request, Reply answer,
                        auto result) {
      all.push_back(
          {name + road, type, prompt, request, answer, result, 30s, {"754609"}, "754609"});
    };
    rk("RkPin", rkPin, "754607 01 3431313131 00", ack(kBlock), "2 entry=" + kBlock);
    rk("RkDigits", rkDigits, "754622 01 08 02", ack("05 123450"), "5 input=3132333435");
    rk("RkKey", functionKey, "75460B", ack("4631"), "5 keys=4631");
  }
  return all;
}

class EveryEntry : public PinTest, public testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    connectPad(kind.reader);
    ASSERT_EQ(kind.prompt(), 0);
    EXPECT_EQ(withoutBlanks(sent()), withoutBlanks({kind.request}));
  }

  void answer(Millis delay = 0ms) { reader().push({kind.answer.after(delay)}); }

  int cancel() { return kind.cancel == "2C-46" ? felica_cancelCodeEntry() : pin_cancelPINEntry(); }

  /// A command of the application's in the pad's own framing, whose reply has these data.
  std::string command() {
    Out out;
    EXPECT_EQ(device_SendDataCommand(In{"2901"}.data(), 2, nullptr, 0, out.data(), &out.length), 0);
    return out.hex().substr(kind.reader == 23 ? 0 : 2);
  }

  const Kind& kind = GetParam();
};

INSTANTIATE_TEST_SUITE_P(Pin, EveryEntry, testing::ValuesIn(kinds()),
                         [](const auto& each) { return each.param.name; });

TEST_P(EveryEntry, DeliversItsResultAndRefusesAnotherMeanwhile) {
  answer(5s);
  EXPECT_EQ(kind.prompt(), 6);
  EXPECT_EQ(outcome(), Texts{kind.result});
  EXPECT_EQ(sent(), Texts{});
}

TEST_P(EveryEntry, TimesOut) {
  if (kind.deadline == 0s) {
    sleepFor(10min);
    answer();
    EXPECT_EQ(outcome(), Texts{kind.result});
    return;
  }
  // A pad that is told to stop answers that, and gives its last answer to the prompt or none: the
  // entry waits up to a second for it before its event, and is over then.
  const std::pair<Replies, Millis> pads[] = {{{ok(), zrg(0x62, 0x2C).after(20ms)}, 20ms},
                                             {{ok()}, 1s}};
  for (const auto& [stopAnswers, lastAnswer] : pads) {
    if (&stopAnswers != &pads[0].first) {
      ASSERT_EQ(kind.prompt(), 0);
      sent();
    }
    reader().on("62-00", stopAnswers);
    const Millis stopping = kind.sentAtDeadline == Texts{"62-00"} ? lastAnswer : 0ms;
    EXPECT_FALSE(deliveries<PINData>().poll(kind.deadline + stopping - 250ms));
    const auto timeout = deliveries<PINData>().poll(650ms);
    ASSERT_TRUE(timeout);
    EXPECT_EQ(timeout->event, 3);
    EXPECT_EQ(outcome(), Texts{});
    EXPECT_EQ(sent(), kind.sentAtDeadline);

    // Nothing of that entry is left on the link.
    ASSERT_EQ(kind.prompt(), 0);
    answer(1s);
    EXPECT_EQ(outcome(), Texts{kind.result});
  }
}

TEST_P(EveryEntry, IsCancelledRightAfterItsStart) {
  if (kind.reader == 23) {
    reader().on(kind.cancel, {ok(), status(0x2C).after(20ms)});
  }
  EXPECT_EQ(cancel(), 0);
  EXPECT_EQ(outcome(), Texts{"6"});
  EXPECT_EQ(sent(), Texts{kind.cancel});

  ASSERT_EQ(kind.prompt(), 0);
  answer(1s);
  EXPECT_EQ(outcome(), Texts{kind.result});
}

TEST_P(EveryEntry, AResultDuringTheCancelIsNoReplyToIt) {
  reader().on(kind.cancel, {kind.reader == 23 ? status(0x0B) : nak(0x0B)});
  answer(300ms);
  EXPECT_EQ(cancel(), 0x0B);
  EXPECT_EQ(outcome(), Texts{"6"});
}

TEST_P(EveryEntry, SharesTheLinkWithCommands) {
  reader().on("29", answering("C0FFEE"));
  EXPECT_EQ(command(), "C0FFEE");

  // Between two reads of the thread, so that the command finds the result waiting.
  sleepFor(1s);
  while (durationOf([] { const LinkLock betweenReads; }) == 0ms) sleepFor(10ms);
  answer();
  EXPECT_EQ(command(), "C0FFEE");
  EXPECT_EQ(outcome(), Texts{kind.result});
}

TEST_P(EveryEntry, EndsSilentlyWithItsLink) {
  sleepFor(1s);
  EXPECT_LT(durationOf([&] { connectPad(kind.reader); }), 200ms);
  EXPECT_TRUE(awaitWorkers(200ms));
  EXPECT_EQ(outcome(), Texts{});
  EXPECT_EQ(sent(), Texts{});
}

using PinEntry = PinTest;

TEST_F(PinEntry, AZrgResultSurvivesInsideAnotherExchange) {
  const Reply pin = zrg(0x62, 0, kCapturedPin);
  for (const Replies& replies :
       {Replies{pin, ok("AABB")}, {status(0x63, "AA"), pin.after(300ms), ok("BB").after(300ms)}}) {
    connectPad(23).on("29-01", replies);
    ASSERT_EQ(capturePin(), 0);
    sleepFor(1s);
    Out out;
    EXPECT_EQ(device_SendDataCommandVAQ(0x29, 0x01, nullptr, 0, out.data(), &out.length), 0);
    EXPECT_EQ(out.hex(), "AABB");
    EXPECT_EQ(outcome(), Texts{kCapturedPinEvent});
  }
}

TEST_F(PinEntry, ThePollerDoesNotTakeTheResult) {
  connectPad(17).on("62-01", {ok(), ok(kCapturedPin).after(1s)});
  ASSERT_EQ(capturePin(), 0);
  EXPECT_EQ(readPushedFrame(2s).bytes.size(), 0U);
  EXPECT_EQ(outcome(), Texts{kCapturedPinEvent});
}

TEST_F(PinEntry, AChipResultsCallbackMayWaitForAPin) {
  connectPad(NVK_DEVICE_DULVEX_I_V).on("60-10", {status(0x63), ok("00 DFEE25 02 0004").after(1s)});
  reader().on("62-01", {ok(), ok(kCapturedPin).after(1s)});
  emv_registerCallBk(
      [](int, int, const uint8_t*, int, EMVTransactionData*, EMVCallbackRecord*, int) {
        EXPECT_EQ(capturePin(), 0);
        EXPECT_TRUE(sleepUntil(1min, [] { return !isPINBusy; }));
      });
  emv_startTransaction(1, 0, 2, 0, 30, nullptr, 0, 0);
  sleepFor(1min);
  EXPECT_EQ(outcome(), Texts{kCapturedPinEvent});
}

TEST_F(PinEntry, AnArrivalCancelsTheEntryOnceAndOnlyAfterARemoval) {
  enum Absence { kNone, kBrief, kLong };
  const std::tuple<int, int (*)(), Texts> cases[] = {{6, halvardPin, {"7646AE010000"}},
                                                     {9, rkPin, {"754609"}},
                                                     {23, capturePinExt, {"62-00"}},
                                                     {23, panEntry, {"05-01"}}};
  for (const auto& [type, prompt, cancel] : cases) {
    for (const Absence absence : {kNone, kBrief, kLong}) {
      SCOPED_TRACE(cancel[0] + ", absence " + std::to_string(absence));
      connectPad(type).on("83-41", Replies{});
      ASSERT_EQ(prompt(), 0);
      sleepFor(1150ms);  // Between two reads, so that the thread outlasts a brief absence.
      sent();
      if (absence == kNone) {
        // An arrival that no removal came before leaves the entry running, for its own cancel.
        winCallback(1);
        EXPECT_EQ(sent(), Texts{});
        pin_cancelPINEntry();
        EXPECT_EQ(outcome(), Texts{"6"});
        EXPECT_EQ(sent(), cancel);
        continue;
      }
      unplug(reader());
      winCallback(0);
      if (absence == kLong) {
        EXPECT_EQ(outcome(), Texts{});
      }
      replug(reader());
      for (const bool isFirst : {true, false}) {
        winCallback(1);
        EXPECT_EQ(outcome(), isFirst ? Texts{"6"} : Texts{});
        EXPECT_EQ(sent(), isFirst ? cancel : Texts{});
        sleepFor(1s);
      }
    }
  }
}

TEST_F(PinEntry, ARemovalDuringTheResultsCallbackLeavesNothingToCancel) {
  connectPad(9).on("754607", {ack(), ack(kBlock).after(1s)});
  pin_registerCallBk([](int event, PINData* data) {
    record<PINData>(event, data);
    sleepFor(5s);
  });
  ASSERT_EQ(rkPin(), 0);
  sleepFor(2s);
  sent();
  unplug(reader());
  winCallback(0);
  EXPECT_EQ(outcome(), Texts{"2 entry=" + kBlock});

  replug(reader());
  winCallback(1);
  EXPECT_EQ(outcome(), Texts{});
  EXPECT_EQ(sent(), Texts{});
}

TEST_F(PinEntry, AnRkPadsFramesSurviveInsideAnotherExchange) {
  for (const int type : {8, kPassThrough}) {
    connectPad(type).on("7846", {uxa("2A"), ack("41"), uxa("45").after(1s)});
    ASSERT_EQ(rkDigits(), 0);
    Out out;
    EXPECT_EQ(DoUXACMD_str("7846", out.data(), &out.length), 0);
    EXPECT_EQ(out.hex(), "0641");
    EXPECT_EQ(outcome(), (Texts{"5 keys=2A", "5 keys=45"}));
  }

  reader().on("29-01", {uxa("06" + kBlock), ok("AA")});
  ASSERT_EQ(rkPin(), 0);
  Out out;
  EXPECT_EQ(device_SendDataCommandVAQ(0x29, 0x01, nullptr, 0, out.data(), &out.length), 0);
  EXPECT_EQ(outcome(), Texts{"2 entry=" + kBlock});
}

TEST_F(PinEntry, TheAckOfAFunctionKeyRequestIsNoReplyToTheNextCommand) {
  connectPad(9).on("75460B", {ack().after(50ms), ack("46").after(1s)});
  reader().on("7846", {ack("41").after(60ms)});
  ASSERT_EQ(functionKey(), 0);
  Out out;
  EXPECT_EQ(DoUXACMD_str("7846", out.data(), &out.length), 0);
  EXPECT_EQ(out.hex(), "0641");
  EXPECT_EQ(outcome(), Texts{"5 keys=46"});
}

TEST_F(PinEntry, APromptFromTheCancelEventFollowsTheCancel) {
  connectPad(9);
  pin_registerCallBk([](int, PINData*) {
    pin_registerCallBk(record<PINData>);
    EXPECT_EQ(rkDigits(), 0);
  });
  reader().on("754622", {ack(), uxa("45").after(1s)});
  ASSERT_EQ(rkPin(), 0);
  sent();
  EXPECT_EQ(pin_cancelPINEntry(), 0);
  EXPECT_EQ(outcome(), Texts{"5 keys=45"});
  EXPECT_EQ(sent(), (Texts{"754609", "754622010802"}));
}

TEST_F(PinEntry, ACancelFromTheCallbackNeitherHangsNorFails) {
  connectPad(kPassThrough).on("754607", {ack(), uxa("2A").after(1s)});
  pin_registerCallBk([](int, PINData*) {
    pin_registerCallBk(record<PINData>);
    EXPECT_EQ(pin_cancelPINEntry(), 0);
  });
  ASSERT_EQ(rkPin(), 0);
  EXPECT_EQ(outcome(), Texts{"6 keys=2A"});
}

TEST_F(PinEntry, ACancelFromAKeyNoticeIsRefusedAndTheEntryGoesOn) {
  connectPad(23).on("62-01", {ok(), raw("02025B2F").after(1s), ok(kCapturedPin).after(1s)});
  pin_registerCallBk([](int, PINData*) {
    pin_registerCallBk(record<PINData>);
    EXPECT_EQ(pin_cancelPINEntry(), 10);
  });
  ASSERT_EQ(capturePin(), 0);
  EXPECT_EQ(outcome(), Texts{kCapturedPinEvent});
}

TEST_F(PinEntry, ACancelWithoutAnEntryIsSentAndLeavesNothingBehind) {
  expectByReader(pin_cancelPINEntry, {{{6}, {"7646AE010000"}},
                                      {{8, 9}, {"754609"}},
                                      {{1, 17, 20, 21}, {}, 23},
                                      {{23}, {"62-00"}}});
  EXPECT_LT(durationOf([] { EXPECT_EQ(felica_cancelCodeEntry(), 0); }), 100ms);
  EXPECT_EQ(sent(), Texts{"2C-46"});

  connectPad(kPassThrough).on("754607", {ack(), ack(kBlock).after(1s)});
  EXPECT_EQ(felica_cancelCodeEntry(), 11);
  EXPECT_EQ(pin_cancelPINEntry(), 0);
  ASSERT_EQ(rkPin(), 0);
  EXPECT_EQ(outcome(), Texts{"2 entry=" + kBlock});
}

TEST_F(PinEntry, ACancelThatThePadLeavesUnansweredFails) {
  connectPad(23).on("62-00", Replies{});
  reader().on("2C-46", Replies{});
  EXPECT_EQ(pin_cancelPINEntry(), 10);
  EXPECT_EQ(felica_cancelCodeEntry(), 10);
  EXPECT_EQ(sent(), (Texts{"62-00", "2C-46"}));
}

TEST_F(PinEntry, ACancelDuringTheStopOfATimedOutCaptureWaitsForItAndAddsNoEvent) {
  // The pad leaves the stop unanswered for the command timeout, then answers the cancel.
  connectPad(23).once("62-00", Replies{});
  reader().on("62-00", {ok()});
  ASSERT_EQ(capturePin(), 0);
  sent();
  reader().awaitRequest("62-00");
  int result = -1;
  const Millis took = durationOf([&] { result = pin_cancelPINEntry(); });
  EXPECT_EQ(result, 0);
  // The stop's wait and the read of the last answer; then the cancel's own pause and read.
  EXPECT_GE(took, 3s + 1s);
  EXPECT_LE(took, 3s + 1s + 350ms + 1s + 100ms);
  EXPECT_EQ(outcome(), Texts{"3"});
  EXPECT_EQ(sent(), (Texts{"62-00", "62-00"}));
}

TEST_F(PinEntry, AResultWithinAZeroTimeoutIsTheOnlyEvent) {
  connectPad(8).on("754607", {ack(), ack(kBlock).after(50ms)});
  ASSERT_EQ(pin_getEncryptedPIN(1, "41111", 5, nullptr, 0, 0), 0);
  EXPECT_EQ(outcome(), Texts{"2 entry=" + kBlock});
  EXPECT_EQ(sent().size(), 1U);
}

TEST_F(PinEntry, LeavesNothingBusyWithoutAThread) {
  connectPad(23);
  for (const auto prompt : {capturePin, panEntry}) {
    failThreadCreation();
    EXPECT_EQ(prompt(), 10);
    EXPECT_EQ(outcome(), Texts{});
  }
  EXPECT_EQ(threadProc_Read_PIN(this), nullptr);
}

TEST_F(PinEntry, PassesCardholderRequestsOn) {
  const auto requests = [&](int (*prompt)()) {
    connectPad(23).on("62-01",
                      {ok(), zrg(0x61, 0x02, "01 0000 0000 0000 0000 0000"), zrg(0x61, 0x03),
                       zrg(0x61, 0x04, "01 0000 0000 0000 0000 0000"), ok(kCapturedPin)});
    emv_registerCallBk(recordEmv);
    EXPECT_EQ(prompt(), 0);
    EXPECT_EQ(outcome(), Texts{kCapturedPinEvent});
    int count = 0;
    while (const auto request = events<EmvDelivery>().poll()) count += request->event == 13;
    return count;
  };
  EXPECT_EQ(requests(capturePin), 2);
  EXPECT_EQ(requests(capturePinExt), 1);
}

TEST_F(PinEntry, AKeyedCardReachesTheCardCallbacks) {
  connectPad(23).on("83-41", {ok("C1 DFEE23 02 4111").after(20s)});
  msr_registerCallBkp(record<CardData>);
  ASSERT_EQ(pin_getPanEntry(1, 0, 1, 0, 1, 300, 1), 0);
  EXPECT_EQ(outcome(), Texts{});
  EXPECT_EQ(sent(), Texts{"83-41 2C012B80"});

  const auto [event, card] = deliveries<CardData>().next();
  EXPECT_EQ(event, 2);
  EXPECT_EQ(hex(card->rawBytes, card->rawBytesLen), "C0DFEE23024111");
  EXPECT_EQ(hex(card->msrRecord, card->msrRecordLen), "4111");
}

TEST_F(PinEntry, AKeyedCardThatDoesNotComeIsReported) {
  const std::pair<Replies, std::string> cases[] = {
      {{status(0x08).after(30s)}, "3"}, {{status(0x0A)}, "1"}, {{ok()}, "1"}, {{}, "1"}};
  connectPad(23);
  for (const auto& [replies, event] : cases) {
    reader().once("83-41 1E000100", replies);
    ASSERT_EQ(panEntry(), 0);
    EXPECT_EQ(outcome(), Texts{event});
  }
  reader().failWrites();
  ASSERT_EQ(panEntry(), 0);
  EXPECT_EQ(outcome(), Texts{"1"});
}

TEST_F(PinEntry, AKeyedCardEndsWithItsCancelOrItsLink) {
  connectPad(23).on("83-41", Replies{});
  reader().on("05-01", {ok().after(1s)});
  ASSERT_EQ(panEntry(), 0);
  reader().awaitRequest("83-41");
  ASSERT_EQ(startWorker([] { EXPECT_EQ(pin_cancelPINEntry(), 0); }), 0);
  EXPECT_FALSE(deliveries<PINData>().poll(1300ms)) << "before the cancel was over";
  EXPECT_EQ(outcome(), Texts{"6"});
  EXPECT_EQ(sent(), (Texts{"83-41 1E000100", "05-01"}));

  ASSERT_EQ(panEntry(), 0);
  reader().awaitRequest("83-41");
  EXPECT_LT(durationOf(device_close), 100ms);
  EXPECT_EQ(outcome(), Texts{});
}

TEST_F(PinEntry, KeyedDigitsStayOutOfTheLog) {
  const std::string log = printedBy([&] {
    NVK_EnableLogging(NVK_LOG_TEXT | NVK_LOG_FRAMES, NVK_LOG_TO_CONSOLE);
    connectPad(23).on("62-03", {ok(), ok("00 393837").after(1s)});
    reader().on("83-41", {ok("C0 5A03 393837")});
    for (const auto prompt : {digits, panEntry}) {
      EXPECT_EQ(prompt(), 0);
      outcome();
    }
    connectPad(9).on("754622", {ack(), uxa("39").after(1s), ack("06 393837")});
    EXPECT_EQ(rkDigits(), 0);
    outcome();
  });
  EXPECT_NE(log.find("Data 14 bytes"), std::string::npos);
  EXPECT_EQ(log.find("39 38 37"), std::string::npos);
  EXPECT_EQ(log.find("02 01 00 39"), std::string::npos);
}

}  // namespace
}  // namespace nvk::test
