#include <algorithm>
#include <functional>
#include <thread>

#include "tests/integration/library_workers.h"

namespace nvk::test {
namespace {

using namespace sim;
using PinPad = SdkTest;

TEST_F(PinPad, TakesAPinWhileTheTillSendsACommand) {
  connect(NVK_DEVICE_VAQ2);
  pin_registerCallBk(record<PINData>);
  const In pan{ascii("4111111111111111")};
  ASSERT_EQ(pin_capturePin(30, 0x01, pan.data(), pan.length(), 4, 12, "Enter PIN", 9), 0);

  reader().on("F0-FE", {zrg(0x62, 0,
                            "00" + ascii("FFFF9876543210E00001"
                                         "0123456789ABCDEF")),
                        ok()});
  EXPECT_EQ(pin_sendBeep(0, 0), 0);

  const auto [event, pin] = deliveries<PINData>().next();
  EXPECT_EQ(event, PIN_EVENT_DATA);
  EXPECT_EQ(hex(pin->KSN, pin->KSNLength), "FFFF9876543210E00001");
  EXPECT_EQ(hex(pin->PINBlock, pin->PINBlockLength), "0123456789ABCDEF");
}

TEST_F(PinPad, AnOnlinePinStaysOutOfTheLog) {
  const std::string block = "0123456789ABCDEFFEDCBA9876543210";
  const std::string ksn = "FFFF9876543210E00001";
  connect(NVK_DEVICE_TZ9120).on("83-43", {ok(block + ksn)});
  pin_registerCallBk(record<PINData>);
  const std::string log = printedBy([] {
    NVK_EnableLogging(NVK_LOG_TEXT | NVK_LOG_FRAMES, NVK_LOG_TO_CONSOLE);
    EXPECT_EQ(pin_getEncryptedOnlinePIN(0, 30), 0);
    NVK_DisableLogging();
  });
  const auto [event, pin] = deliveries<PINData>().next();
  EXPECT_EQ(event, PIN_EVENT_DATA);
  EXPECT_EQ(hex(pin->PINBlock, pin->PINBlockLength), block);

  // The reply's header: the frame's magic, its command and status, and the length of 26 bytes.
  EXPECT_NE(log.find("Read 14 bytes: { "), std::string::npos) << log;
  EXPECT_NE(log.find(" 83 00 00 1A }"), std::string::npos) << log;
  for (const std::string_view secret : {"01 23 45 67 89 AB CD EF", "98 76 54 32 10 E0 00 01"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
}

/// After the cancel of a capture a VAQ2's pad still answers the prompt. The cancel waits for that
/// answer, so that it cannot answer the next entry, but not for ever.
TEST_F(PinPad, TheCancelOfAVaq2CaptureWaitsForThePadsAnswerToThePromptAndNoLonger) {
  const Reply answer = zrg(0x62, 0,
                           "00" + ascii("FFFF9876543210E00001"
                                        "0123456789ABCDEF"));
  const struct {
    Replies toCancel;
    Millis least;
    Millis most;
  } cases[] = {
      {{ok(), answer}, 300ms, 500ms},
      {{ok(), answer.after(300ms)}, 600ms, 800ms},
      {{ok()}, 1300ms, 1500ms},
  };
  connect(NVK_DEVICE_VAQ2);
  pin_registerCallBk(record<PINData>);
  const In pan{ascii("4111111111111111")};
  for (const auto& [toCancel, least, most] : cases) {
    ASSERT_EQ(pin_capturePin(30, 0x01, pan.data(), pan.length(), 4, 12, "Enter PIN", 9), 0);
    reader().awaitRequest("62-01");
    reader().once("62-00", toCancel);
    const Millis took = durationOf([] { EXPECT_EQ(pin_cancelPINEntry(), 0); });
    EXPECT_GE(took, least);
    EXPECT_LT(took, most);
    EXPECT_EQ(deliveries<PINData>().next().event, PIN_EVENT_CANCELLED);
    EXPECT_FALSE(deliveries<PINData>().poll(500ms));
  }
}

TEST_F(PinPad, CancelsAnAmountOnAnRk9AndAsksAgain) {
  connect(NVK_DEVICE_RK9);
  pin_registerCallBk(record<PINData>);
  ASSERT_EQ(pin_promptForAmountInput(1, 0, 1, 8, 30), 0);
  EXPECT_EQ(pin_cancelPINEntry(), 0);
  EXPECT_EQ(deliveries<PINData>().next().event, PIN_EVENT_CANCELLED);

  ASSERT_EQ(pin_promptForAmountInput(1, 0, 1, 8, 30), 0);
  reader().push({ack("03 1500")});
  const auto [event, amount] = deliveries<PINData>().next();
  EXPECT_EQ(event, PIN_EVENT_KEY);
  EXPECT_EQ(hex(amount->inputData, amount->inputLength), ascii("150"));
}

TEST_F(PinPad, ACancelThatAReplugOvertakesInItsPauseIsSentOnceByTheArrival) {
  static std::thread::id application;
  application = std::this_thread::get_id();
  connect(NVK_DEVICE_VAQ2);
  // The application's is left unanswered: one that went out would hold the link for its wait.
  reader().on("62-00", [](const Request&) {
    const bool fromApplication = std::this_thread::get_id() == application;
    events<std::string>().push(fromApplication ? "the application's" : "the arrival's");
    return fromApplication ? Replies{} : Replies{ok()};
  });
  const In pan{ascii("4111111111111111")};
  ASSERT_EQ(pin_capturePin(30, 0x01, pan.data(), pan.length(), 4, 12, "Enter PIN", 9), 0);
  reader().awaitRequest("62-");
  std::jthread replugging{[this] {
    sleepFor(50ms);  // Within the cancel's pause before its command.
    unplug(reader());
    winCallback(0);
    replug(reader());
    winCallback(1);
  }};
  EXPECT_EQ(pin_cancelPINEntry(), 10);
  replugging.join();
  EXPECT_EQ(events<std::string>().poll(), "the arrival's");
  EXPECT_EQ(events<std::string>().poll(), std::nullopt);
}

using PinEntryEnd = WorkersAwaited;

/// Each kind of entry, which the application cancels while a plug event comes in the cancel's pause
/// before its command.
TEST_F(PinEntryEnd, AnEntryWhoseCancelAPlugEventOvertakesEndsOnceAtTheArrivalAndSilentlyAtAClose) {
  static std::thread::id application;
  application = std::this_thread::get_id();
  const In pan{ascii("4111111111111111")};
  static const In shown{repeat("A5", 256)};
  enum class Overtaking { kReplug, kClose };
  struct Case {
    const char* entry;
    int type;
    int (*prompt)(const In& pan);
    std::string cancel;
    Overtaking by;
    int code;
    std::vector<std::optional<int>> ends;  ///< The events that may end the entry, or none.
  };
  const auto capture = [](const In& card) {
    return pin_capturePin(30, 0x01, card.data(), card.length(), 4, 12, "Enter PIN", 9);
  };
  const auto amount = [](const In&) {
    return pin_promptForAmount(30, 1, 15, "Tip", 3, shown.data(), shown.length());
  };
  const auto keyedCard = [](const In&) { return pin_getPanEntry(0, 0, 0, 0, 0, 30, 0); };
  const auto halvard = [](const In&) { return pin_getPIN(2, 1, nullptr, 0, 20, 10, "EN", 2); };
  const auto rk = [](const In&) { return pin_getEncryptedPIN(1, "41111", 5, nullptr, 0, 30); };
  const std::vector<std::optional<int>> cancelled{PIN_EVENT_CANCELLED};
  const Case cases[] = {
      {"PIN capture", NVK_DEVICE_VAQ2, capture, "62-00", Overtaking::kReplug, 10, cancelled},
      {"amount", NVK_DEVICE_VAQ2, amount, "62-00", Overtaking::kReplug, 10, cancelled},
      {"keyed card", NVK_DEVICE_VAQ2, keyedCard, "05-01", Overtaking::kReplug, 10, cancelled},
      {"Halvard Pro", NVK_DEVICE_HALVARD_PRO, halvard, "7646AE010000", Overtaking::kReplug, 10,
       cancelled},
      {"RK9", NVK_DEVICE_RK9, rk, "754609", Overtaking::kReplug, 10, cancelled},
      // A ZRG entry ends once its cancel is over, by when the callbacks are parked.
      {"PIN capture", NVK_DEVICE_VAQ2, capture, "62-00", Overtaking::kClose, 10, {std::nullopt}},
      // An RK pad's entry ends when it sees the cancel's flag, which may be before the close.
      {"RK9",
       NVK_DEVICE_RK9,
       rk,
       "754609",
       Overtaking::kClose,
       1,
       {std::nullopt, PIN_EVENT_CANCELLED}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(std::string{row.entry} + (row.by == Overtaking::kClose ? ", close" : ", replug"));
    connect(row.type);
    pin_registerCallBk(record<PINData>);
    // Only the arrival's cancel is answered, so that one that went out early stands out.
    reader().on(row.cancel, [](const Request& request) {
      const bool fromApplication = std::this_thread::get_id() == application;
      events<std::string>().push(fromApplication ? "the application's" : "the arrival's");
      const bool isZrg = request.framing == Framing::kZrg;
      return fromApplication ? Replies{} : isZrg ? Replies{ok()} : Replies{ack()};
    });
    reader().on("83-41", Replies{});  // The keyed card's entry waits for the cardholder.
    ASSERT_EQ(row.prompt(pan), 0);
    sent();
    std::jthread overtaking{[this, &row] {
      sleepFor(50ms);  // Within the cancel's pause before its command.
      if (row.by == Overtaking::kClose) {
        device_close();
        return;
      }
      unplug(reader());
      winCallback(0);
      replug(reader());
      winCallback(1);
    }};
    EXPECT_EQ(pin_cancelPINEntry(), row.code);
    overtaking.join();

    if (row.by == Overtaking::kReplug) {
      EXPECT_EQ(events<std::string>().poll(), "the arrival's");
    }
    const auto end = deliveries<PINData>().poll(2s);
    const std::optional<int> event = end ? std::optional{end->event} : std::nullopt;
    EXPECT_NE(std::ranges::find(row.ends, event), row.ends.end()) << event.value_or(0);
    EXPECT_FALSE(deliveries<PINData>().poll(500ms)) << "the entry gave a second event";
    EXPECT_EQ(events<std::string>().poll(), std::nullopt);
    ASSERT_TRUE(awaitLibraryWorkers(2s)) << "the entry outlived its end";
  }
}

TEST_F(PinEntryEnd, AnEntryThatARemovalCutOffEndsSilentlyAtTheApplicationsClose) {
  connect(NVK_DEVICE_VAQ2);
  reader().on("62-00", [](const Request&) {
    events<std::string>().push("a cancel");
    return Replies{ok()};
  });
  pin_registerCallBk(record<PINData>);
  const In pan{ascii("4111111111111111")};
  ASSERT_EQ(pin_capturePin(30, 0x01, pan.data(), pan.length(), 4, 12, "Enter PIN", 9), 0);
  reader().awaitRequest("62-");
  unplug(reader());
  winCallback(0);
  ASSERT_TRUE(awaitLibraryWorkers(2s)) << "the entry outlived the removal";
  EXPECT_EQ(device_close(), 0);

  replug(reader());
  ASSERT_EQ(device_init(), 0);
  pin_registerCallBk(record<PINData>);
  winCallback(1);
  EXPECT_EQ(deliveries<PINData>().poll(1s), std::nullopt) << "the closed entry gave an event";
  EXPECT_EQ(events<std::string>().poll(), std::nullopt) << "the new link was told to cancel";
}

TEST_F(PinEntryEnd, ACaptureThatTimesOutIsOverOnceItsEventHasReturned) {
  const In pan{ascii("4111111111111111")};
  const auto capture = [&] {
    return pin_capturePin(5, 0x01, pan.data(), pan.length(), 4, 12, "PIN", 3);
  };
  // The pad answers the stop but gives no last answer to the capture, or it leaves the stop
  // unanswered for the command timeout.
  const std::pair<Replies, Millis> pads[] = {{{ok()}, 0ms}, {{}, 1s}};
  for (const auto& [stopAnswer, stopWait] : pads) {
    connect(NVK_DEVICE_VAQ2).on("62-00", stopAnswer);
    ASSERT_EQ(config_setCmdTimeOutDuration(1000), 0);
    pin_registerCallBk(record<PINData>);
    ASSERT_EQ(capture(), 0);
    sent();

    const Millis took =
        durationOf([] { EXPECT_EQ(deliveries<PINData>().next().event, PIN_EVENT_TIMEOUT); });
    // One second longer than the timeout, then the stop, then a second for the last answer.
    EXPECT_GE(took, 6s + stopWait + 1s);
    EXPECT_LT(took, 6s + stopWait + 1s + 300ms);
    ASSERT_TRUE(awaitLibraryWorkers(500ms)) << "the entry outlived its last event";
    EXPECT_EQ(sent(), Texts{"62-00"});
    ASSERT_EQ(capture(), 0);

    pin_cancelPINEntry();
    EXPECT_EQ(deliveries<PINData>().next().event, PIN_EVENT_CANCELLED);
    ASSERT_TRUE(awaitLibraryWorkers());
  }
}

/// A cancel pauses before its command, and waits for the pad's answer to it. On a VAQ2 reader the
/// cancel of a prompt then waits up to a second for the entry's last answer, which a pad may never
/// send.
TEST_F(PinEntryEnd, ACancelTakesItsPauseThePadsAnswerAndOnAVaq2TheEntrysLastAnswer) {
  const In pan{ascii("4111111111111111")};
  const std::function<int()> capture = [&] {
    return pin_capturePin(30, 0x01, pan.data(), pan.length(), 4, 12, "PIN", 3);
  };
  const std::function<int()> rk = [] { return pin_getEncryptedPIN(1, "41111", 5, nullptr, 0, 30); };
  const struct {
    const char* pad;
    int type;
    const std::function<int()>& prompt;
    std::string cancel;
    Replies answers;
    int code;
    Millis took;  ///< Beside the pause of 350 ms.
  } cases[] = {
      {"VAQ2 that gives the last answer",
       NVK_DEVICE_VAQ2,
       capture,
       "62-00",
       {ok(), status(0x2C)},
       0,
       0ms},
      {"VAQ2 that gives none", NVK_DEVICE_VAQ2, capture, "62-00", {ok()}, 0, 1s},
      {"VAQ2 that leaves the cancel unanswered", NVK_DEVICE_VAQ2, capture, "62-00", {}, 10, 2s},
      {"RK9", NVK_DEVICE_RK9, rk, "754609", {ack()}, 0, 0ms},
      {"RK9 that leaves the cancel unanswered", NVK_DEVICE_RK9, rk, "754609", {}, 10, 1s},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.pad);
    connect(row.type).on(row.cancel, row.answers);
    ASSERT_EQ(config_setCmdTimeOutDuration(1000), 0);
    pin_registerCallBk(record<PINData>);
    ASSERT_EQ(row.prompt(), 0);
    sent();

    int code = -1;
    const Millis took = durationOf([&] { code = pin_cancelPINEntry(); });
    EXPECT_EQ(code, row.code);
    EXPECT_GE(took, 350ms + row.took);
    EXPECT_LT(took, 350ms + row.took + 250ms);
    EXPECT_EQ(deliveries<PINData>().next().event, PIN_EVENT_CANCELLED);
    ASSERT_TRUE(awaitLibraryWorkers(2s));
  }
}

/// At its timeout an entry tells the pad to stop, and gives PIN_EVENT_TIMEOUT once the pad has
/// answered that, or has left it unanswered for the command timeout; a VAQ2 reader's pad is then
/// given up to a second for its last answer to the prompt.
TEST_F(PinEntryEnd, AnEntryThatStopsItsPadAtTheTimeoutGivesItsEventOnceThePadHasAnswered) {
  static const In shown{repeat("A5", 256)};
  const std::function<int()> rk = [] { return pin_getEncryptedPIN(1, "41111", 5, nullptr, 0, 3); };
  const std::function<int()> digits = [] {
    return pin_promptForNumericKey(5, 0, 1, 4, "Zip", 3, shown.data(), shown.length());
  };
  const struct {
    const char* pad;
    int type;
    const std::function<int()>& prompt;
    std::string stop;
    Replies answers;
    Millis entry;
    Millis afterEnd;
  } cases[] = {
      {"RK9", NVK_DEVICE_RK9, rk, "754609", {ack()}, 3s, 0ms},
      {"RK9 that leaves the stop unanswered", NVK_DEVICE_RK9, rk, "754609", {}, 3s, 1s},
      // Its timeout of 5 s lasts one second longer.
      {"VAQ2 that gives no last answer", NVK_DEVICE_VAQ2, digits, "62-00", {ok()}, 6s, 1s},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.pad);
    connect(row.type).on(row.stop, row.answers);
    ASSERT_EQ(config_setCmdTimeOutDuration(1000), 0);
    pin_registerCallBk(record<PINData>);
    const Millis took = durationOf([&] {
      ASSERT_EQ(row.prompt(), 0);
      EXPECT_EQ(deliveries<PINData>().next().event, PIN_EVENT_TIMEOUT);
    });
    EXPECT_GE(took, row.entry + row.afterEnd);
    EXPECT_LT(took, row.entry + row.afterEnd + 300ms);
    EXPECT_EQ(std::ranges::count(sent(), row.stop), 1);
    ASSERT_TRUE(awaitLibraryWorkers(2s));
  }
}

}  // namespace
}  // namespace nvk::test
