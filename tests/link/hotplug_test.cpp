/*
 * Plays removals and arrivals of readers through winCallback() and checks what the application
 * hears and what becomes of work in progress. The fixture's hotplug callback queues each report as
 * a pair of type and direction, and remove() and arrive() return the one that their call produced.
 * A test changes the bus with unplug() or replug() first and calls winCallback() after it, as the
 * handler looks at the readers present. Callbacks, busy flags, the poll thread and pending cancels
 * have to survive or end correctly across the gap.
 */
#include "link/exchange.h"
#include "support/worker.h"
#include "tests/harness/reader_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using Report = std::pair<int, int>;

class Hotplug : public ReaderTest {
 protected:
  void SetUp() override {
    registerHotplugCallBk([](int type, int arrived) { events<Report>().push({type, arrived}); });
  }

  // Sleeps first, because a call that follows another of the same direction within 300 ms counts
  // as part of the same burst. The result is polled, not awaited, so a report has to be made
  // before winCallback() returns; nullopt means that there was none.
  static std::optional<Report> reportOf(int arrived, Millis after = 301ms) {
    sleepFor(after);
    winCallback(arrived);
    return events<Report>().poll();
  }

  std::optional<Report> remove() {
    unplug(reader());
    return reportOf(0);
  }

  std::optional<Report> arrive() {
    replug(reader());
    return reportOf(1);
  }
};

TEST_F(Hotplug, AReaderGoesAndComesBackWithItsCallbacksAndItsClock) {
  // In this notation UTC-2 lies two hours ahead of UTC, so the 09:32 set below reaches the reader
  // as 1132. The date is sent before the time.
  setenv("TZ", "UTC-2", 1);
  connect(NVK_DEVICE_TZ2140_USB);
  s_pMSRp_f.set(record<CardData>);

  EXPECT_EQ(remove(), Report(17, 0));
  EXPECT_EQ(device_isConnected(), 0);

  setWallClock(std::chrono::sys_days{std::chrono::December / 19 / 2026} + 9h + 32min);
  EXPECT_EQ(arrive(), Report(17, 1));
  EXPECT_EQ(sent(), (Texts{"25-03 20261219", "25-01 1132"}));
  EXPECT_TRUE(s_pMSRp_f);
  expectIdle();
}

TEST_F(Hotplug, ABurstCountsOnceInEachDirection) {
  connect(NVK_DEVICE_RK9);
  EXPECT_EQ(reportOf(1, 0ms), Report(9, 1));
  EXPECT_EQ(reportOf(1, 200ms), std::nullopt);
  // An ignored call restarts the window: this one comes 500 ms after the reported one but 300 ms
  // after the last, and is still ignored. At 301 ms the next one counts.
  EXPECT_EQ(reportOf(1, 300ms), std::nullopt);
  EXPECT_EQ(reportOf(1, 301ms), Report(9, 1));
  EXPECT_EQ(reportOf(2), std::nullopt);
  EXPECT_EQ(reportOf(1), Report(9, 1));
  unplug(reader());
  // Each direction has its own window, so a removal 50 ms after an arrival is reported.
  EXPECT_EQ(reportOf(0, 50ms), Report(9, 0));
  EXPECT_EQ(reportOf(0), std::nullopt) << "no reader was attached";
}

TEST_F(Hotplug, ATz2140WhoseClockFailsComesAndGoesUnreported) {
  // Setting the time fails once, because the answer comes 200 ms late. That arrival goes
  // unreported and so does the removal after it; the next arrival finds the reader answering again
  // and is reported.
  connect(NVK_DEVICE_TZ2140_USB).once("25-01", {ok().after(200ms)});
  remove();
  EXPECT_EQ(arrive(), std::nullopt);
  EXPECT_EQ(remove(), std::nullopt);
  EXPECT_EQ(arrive(), Report(17, 1));

  // Empties the list of requests, so that the check at the end covers just what follows.
  sent();
  fwInitialized = true;
  EXPECT_EQ(remove(), Report(17, 0));
  EXPECT_EQ(arrive(), Report(17, 1));
  EXPECT_EQ(sent(), Texts{}) << "a reader in its loader gets no clock";
}

TEST_F(Hotplug, AnArrivalEndsAGatewaysSwitchOfCallbacks) {
  connect(NVK_DEVICE_TZ2140_USB);
  s_pMSRp_f.set(record<CardData>);
  // A replacement that outlived the arrival would take the event below and fail the test. The
  // recorder set first has to receive it.
  s_pMSRp_f.switchTo([](int, CardData*) { ADD_FAILURE(); });
  remove();
  arrive();
  s_pMSRp_f(CARD_EVENT_TIMEOUT, nullptr);
  EXPECT_TRUE(deliveries<CardData>().poll());
}

TEST_F(Hotplug, TheRemainingReaderStaysUsable) {
  connect(NVK_DEVICE_TZ2140_USB);
  Reader& remaining = plug(product::kBramway);
  s_pMSRp_f.set(record<CardData>);
  // Raised by hand to stand for a read in progress. The removal has to clear it although another
  // reader is still attached.
  isMSRBusy.raise();

  EXPECT_EQ(remove(), std::nullopt);
  EXPECT_FALSE(s_pMSRp_f) << "the callbacks stay parked";
  expectIdle();
  EXPECT_EQ(sendZrg({0x18, 0x01}).code, 0);
  remaining.awaitRequest("18-01");
}

TEST_F(Hotplug, AReaderThatArrivesBesideAnOpenOneIsTakenOnOnlyByReopeningTheLink) {
  connect(NVK_DEVICE_TZ2140_USB);
  plug(product::kBramway);
  // The report names the open reader, not the new one, so its type does not tell which device
  // arrived.
  EXPECT_EQ(reportOf(1), Report(NVK_DEVICE_TZ2140_USB, 1)) << "the open reader's type";
  EXPECT_EQ(device_isAttached(NVK_DEVICE_BRAMWAY_III), 0);
  EXPECT_EQ(device_setCurrentDevice(NVK_DEVICE_BRAMWAY_III), 0);

  device_close();
  ASSERT_EQ(device_init(), 0);
  EXPECT_EQ(device_isAttached(NVK_DEVICE_BRAMWAY_III), 1);
  EXPECT_EQ(device_setCurrentDevice(NVK_DEVICE_BRAMWAY_III), 1);
}

TEST_F(Hotplug, AnArrivalCallsOffWhatTheRemovalInterrupted) {
  const struct {
    const char* start;
    Replies replies;
    int (*begin)();
  } cases[] = {
      {"02-40", {}, [] { return ctls_startTransaction(1, 0, 0, 30, nullptr, 0); }},
      {"60-10", {status(0x63)}, [] { return emv_startTransaction(1, 0, 2, 0, 30, nullptr, 0, 0); }},
  };
  for (const auto& [start, replies, begin] : cases) {
    connect(NVK_DEVICE_DULVEX_I_V).on(start, replies);
    begin();
    reader().awaitRequest(start);
    // Drops the start command, so that the cancel is the one request left to find after the
    // arrival.
    sent();
    remove();
    arrive();
    EXPECT_EQ(sent(), Texts{"05-01"}) << start;
    expectIdle();
  }
}

TEST_F(Hotplug, ALinkThatTheApplicationReopensAfterARemovalIsNotBusy) {
  for (const int type : {NVK_DEVICE_TZ2140_USB, NVK_DEVICE_HALVARD_PRO}) {
    connect(type).on("02-40", Replies{});
    ASSERT_EQ(msr_startMSRSwipe(30), 0);
    remove();
    // No winCallback(1) follows: the application reopens the link itself, so the arrival's
    // clean-up cannot be what clears the busy state.
    replug(reader());
    ASSERT_EQ(device_init(), 0);
    EXPECT_TRUE(awaitWorkers(1s));
    expectIdle();
  }
}

TEST_F(Hotplug, AReadStartedRightAfterAnArrivalDoesNotReviveTheCancelledOne) {
  // Neither reader is sent a cancel, so nothing else gives the read time to end. A ZRG reader's
  // read ends at the removal without an event; a Halvard Pro's swipe outlives it.
  const std::tuple<int, int (*)(), std::vector<int>> cases[] = {
      {NVK_DEVICE_BRAMWAY_III,
       [] { return ctls_startTransaction(1, 0, 0, 30, nullptr, 0); },
       {CARD_EVENT_TIMEOUT}},
      {NVK_DEVICE_HALVARD_PRO,
       [] { return msr_startMSRSwipe(30); },
       {CARD_EVENT_CANCELLED, CARD_EVENT_TIMEOUT}}};
  for (const auto& [type, start, ends] : cases) {
    connect(type).on("02-40", Replies{});
    msr_registerCallBkp(record<CardData>);
    ASSERT_EQ(start(), 0);
    sleepFor(900ms);
    remove();
    arrive();
    ASSERT_EQ(start(), 0);
    // The Halvard Pro first delivers the end of the interrupted swipe and then the timeout of the
    // new one. For the other type the new read's timeout is the first event.
    for (const int end : ends) EXPECT_EQ(deliveries<CardData>().next().event, end) << type;
    EXPECT_TRUE(awaitWorkers());
  }
}

TEST_F(Hotplug, AnArrivalRestartsTheAutoPollThread) {
  connect(NVK_DEVICE_VAQ2);
  device_setCurrentDevice(NVK_DEVICE_VAQ2);
  s_pCSFS_f.set([](uint8_t status) { events<int>().push(status); });
  remove();
  arrive();
  // No command is running, so the notice reaches the callback only if the poll thread is reading
  // again.
  reader().push({zrg(0xF2, 0x00, "01")});
  EXPECT_EQ(events<int>().next(), 1);
}

/// The restart is the removal's: once it is done, a later arrival beside the open reader leaves a
/// poller that the application stopped since stopped.
TEST_F(Hotplug, AnArrivalRestartsTheAutoPollThreadOnceAfterItsRemoval) {
  connect(NVK_DEVICE_VAQ2);
  device_setCurrentDevice(NVK_DEVICE_VAQ2);
  remove();
  arrive();
  // Makes sure that the first arrival did restart the thread, or the rest would prove nothing.
  ASSERT_TRUE(isThreadRunnning);
  stopAutoPollThread();
  ASSERT_FALSE(isThreadRunnning);

  plug(product::kBramway);
  EXPECT_EQ(reportOf(1), Report(NVK_DEVICE_VAQ2, 1));
  EXPECT_FALSE(isThreadRunnning);
}

TEST_F(Hotplug, AnotherDevicesArrivalLeavesAWaitRunningAndKeepsTheCallbacks) {
  connect(NVK_DEVICE_VAQ2).on("02-40", Replies{});
  msr_registerCallBkp(record<CardData>);
  ASSERT_EQ(ctls_startTransaction(1, 0, 0, 30, nullptr, 0), 0);
  reader().awaitRequest("02-40");

  // The bus is unchanged, so this stands for some other device. The call must not sit behind the
  // card wait of 30 seconds, and the wait must go on without an event until it is cancelled.
  EXPECT_LT(durationOf([] { winCallback(1); }), 1s);
  EXPECT_EQ(deliveries<CardData>().poll(1s), std::nullopt);
  EXPECT_EQ(sent().size(), 1u) << "only the start";
  EXPECT_EQ(ctls_cancelTransaction(), 0);
  EXPECT_EQ(deliveries<CardData>().next().event, CARD_EVENT_CANCELLED);
  expectIdle();
}

TEST_F(Hotplug, ACancelThatARemovalOvertakesSendsNothingToTheReaderThatArrives) {
  // The arrival, which cancels what the removal interrupted, runs on the test's thread.
  static std::thread::id arrivals;
  arrivals = std::this_thread::get_id();
  const auto sale = [] { return device_startTransaction(1, 0, 0, 30, nullptr, 0); };
  const auto chipSale = [] { return emv_startTransaction(1, 0, 2, 0, 30, nullptr, 0, 0); };
  // Sends 60-14 to a ZRG reader, which is scripted below to answer it.
  const auto slotStatus = [] {
    uint8_t status = 0;
    return icc_getICCReaderStatus(&status);
  };
  const auto lastResult = [] {
    CardData card{};
    return device_getTransactionResults(&card);
  };
  const struct {
    int type;
    const char* start;
    Replies started;
    int (*begin)();
    int (*cancel)();
    const char* cancelCommand;
    int (*command)();  ///< One that the application sends once the reader is back.
    int result;        ///< The cancel's.
  } cases[] = {
      {NVK_DEVICE_TZ2140_USB, "02-40", {}, sale, device_cancelTransaction, "05-01", slotStatus, 10},
      {NVK_DEVICE_TZ9120, "02-05", {}, sale, device_cancelTransaction, "05-01", lastResult, 10},
      {NVK_DEVICE_TZ2140_USB,
       "02-40",
       {},
       [] { return ctls_startTransaction(1, 0, 0, 30, nullptr, 0); },
       ctls_cancelTransaction,
       "05-01",
       slotStatus,
       10},
      {NVK_DEVICE_VAQ2,
       "60-10",
       {status(0x63)},
       chipSale,
       emv_cancelTransaction,
       "05-01",
       slotStatus,
       10},
      {NVK_DEVICE_TESSOLY_HID,
       "724605",
       {},
       chipSale,
       emv_cancelTransaction,
       "724606",
       slotStatus,
       10},
      // Its stop is sent for good measure; the swipe ends at the cancel's flag.
      {NVK_DEVICE_TESSOLY_HID,
       "7346510130",
       {},
       [] { return msr_startMSRSwipe(30); },
       msr_cancelMSRSwipe,
       "7353011A0130",
       slotStatus,
       0},
  };
  for (const auto& [type, start, started, begin, cancel, cancelCommand, command, result] : cases) {
    SCOPED_TRACE(std::string{"case "} + start);
    sleepFor(301ms);  // Or this removal would count as part of the last one.
    connect(type).on(start, started);
    reader().on("60-14", {ok("00")});
    // The reader never answers a cancel, so one sent would hold the link for its whole wait.
    reader().on(cancelCommand, [](const Request&) {
      // The arrival may send the same cancel command from the test's thread. One from another
      // thread is the application's overtaken cancel, and that is what must not appear.
      if (std::this_thread::get_id() != arrivals) events<std::string>().push("the cancel went out");
      return Replies{};
    });
    begin();
    reader().awaitRequest(start);
    // The cancel needs a thread of its own, since the removal has to happen while it is still
    // pausing.
    ASSERT_EQ(startWorker([cancel] { events<int>().push(cancel()); }), 0);
    sleepFor(50ms);  // Within the cancel's pause before its command.

    unplug(reader());
    winCallback(0);
    replug(reader());
    winCallback(1);
    // Gives the overtaken cancel time to finish its pause. Had it then been sent, the
    // application's next command would find the link held and take longer than 100 ms.
    sleepFor(1s);
    EXPECT_LT(durationOf([command] { command(); }), 100ms);
    EXPECT_TRUE(awaitWorkers());
    EXPECT_EQ(events<std::string>().poll(), std::nullopt);
    EXPECT_EQ(events<int>().poll(), result);
  }
}

TEST_F(Hotplug, ACancelThatARemovalCutsOffFailsAndTakesNoAnswerOfTheArrival) {
  static std::thread::id arrivals;
  arrivals = std::this_thread::get_id();
  connect(NVK_DEVICE_TZ2140_USB).on("02-40", Replies{});
  reader().on("60-14", {ok("00")});
  // Silent to the application's cancel; what the arrival may send gets an answer of its own.
  reader().on("05-01", [](const Request&) {
    // The status 0B would turn into code 11. The cancel that was cut off must return 10, so taking
    // the answer meant for the arrival would show.
    return std::this_thread::get_id() == arrivals ? Replies{status(0x0B)} : Replies{};
  });
  ASSERT_EQ(device_startTransaction(1, 0, 0, 30, nullptr, 0), 0);
  reader().awaitRequest("02-40");
  ASSERT_EQ(startWorker([] { events<int>().push(device_cancelTransaction()); }), 0);
  // Unlike the test before, the removal waits until the cancel has reached the reader.
  reader().awaitRequest("05-01");

  unplug(reader());
  winCallback(0);
  replug(reader());
  winCallback(1);
  EXPECT_TRUE(awaitWorkers());
  EXPECT_EQ(events<int>().poll(), 10);
}

TEST_F(Hotplug, ARemovalDoesNotWaitBehindACardWait) {
  connect(NVK_DEVICE_TZ2140_USB).on("02-40", Replies{});
  // The watch is made here, before the removal, and so belongs to the link that is about to go.
  ASSERT_EQ(startWorker([link = LinkWatch{}] {
              EXPECT_EQ(exchangeZrg({0x02, 0x40}, {}, {.timeout = 300s}).code, 10);
              // By the end of this second the reader is plugged in again, yet the watch must still
              // remember the removal.
              sleepFor(1s);
              EXPECT_TRUE(link.wasUnplugged()) << "also when the reader is back";
            }),
            0);
  reader().awaitRequest("02-40");
  unplug(reader());
  // The exchange could hold the link for 300 seconds, so the removal has to break it off instead
  // of waiting its turn.
  EXPECT_LE(durationOf([] { winCallback(0); }), 13ms);
  replug(reader());
  winCallback(1);
}

}  // namespace
}  // namespace nvk::test
