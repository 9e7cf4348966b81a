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

}  // namespace
}  // namespace nvk::test
