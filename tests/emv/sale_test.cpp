// Whole sales, and the hand-over from one step to the next.

#include "support/worker.h"
#include "tests/emv/chip_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using namespace sim::chip;

/// What the application does with an event, on the library's thread, after recording it.
std::function<void(const EmvDelivery&)> reaction;

// Plays the customer: records the event first, then answers a PIN or language request, and runs
// the test's reaction last. The test thread can therefore see an event while the reaction to it is
// still running.
void cardholder(int readerType, int event, const uint8_t* data, int length,
                EMVTransactionData* result, EMVCallbackRecord* request, int code) {
  recordEmv(readerType, event, data, length, result, request, code);
  if (event == EMV_EVENT_REQUEST && request->callbackType == EMV_REQUEST_PIN) {
    EXPECT_EQ(emv_callbackResponsePIN(request, "1234"), 0);
  } else if (event == EMV_EVENT_REQUEST && request->displayMode == kLanguageMenuMode) {
    EXPECT_EQ(emv_callbackResponseLCD(kLanguageMenuMode, 1), 0);
  }
  if (reaction) reaction({readerType, event, "", copyOf(result), copyOf(request), code});
}

class EmvSale : public ChipTest {
 protected:
  // The card asks for both language and PIN, so a sale goes on only while the cardholder callback
  // answers.
  void insert(const ChipReader& model, Millis pace = 20ms) {
    insertCard(model, cardholder, {.asksForLanguage = true, .asksForPin = true, .pace = pace});
  }

  static void makeStepsAutomatic() {
    emv_setAutoAuthenticateTransaction(1);
    emv_setAutoCompleteTransaction(1);
  }

  // Takes the manual step that a result calls for. An approval or any other code needs none, so
  // the caller can pass on each result unfiltered.
  static void takeStepAfter(int resultCode) {
    if (resultCode == kAuthenticate) {
      EXPECT_EQ(authenticate(), 0);
    } else if (resultCode == kGoOnline) {
      EXPECT_EQ(complete(), 0);
    }
  }

  /// Follows a sale that has started to its approval.
  static void expectApproval(
      const ChipReader& model, void (*afterResult)(int) = [](int) {}) {
    SCOPED_TRACE(model.type);
    for (const int expected : {kAuthenticate, kGoOnline, kApproved}) {
      // On this dialect the sale goes straight to the online decision, so no authenticate result
      // is awaited.
      if (expected == kAuthenticate && model.dialect == ChipDialect::kTz9120) continue;
      const EmvDelivery outcome = nextOutcome();
      ASSERT_TRUE(outcome.result) << "error " << outcome.code;
      ASSERT_EQ(outcome.result->resultCode, expected);
      // Every result has to carry the sale's amount, tag 9F02 with its six bytes, not just the
      // last one.
      EXPECT_NE(
          hex(outcome.result->plainTlv, outcome.result->plainTlvLen).find("9F0206000000001234"),
          std::string::npos);
      // Called only after the checks, because a step taken here sets off the next result. The
      // default does nothing, which suits sales whose steps run automatically or from the
      // callback.
      afterResult(expected);
    }
  }

  static void expectASaleByHand(const ChipReader& model) {
    ASSERT_EQ(startSale(), model.runs);
    expectApproval(model, takeStepAfter);
    expectNoMoreOutcomes();
  }
};

TEST_F(EmvSale, RunsByHandFromAnotherThread) {
  for (const ChipReader& model : kChipReaders) {
    insert(model);
    expectASaleByHand(model);

    // The data of a finished sale can still be fetched: the list names two tags, and both come
    // back with length and value.
    const In tags{"9F27 8A"};
    EMVTransactionData result{};
    EXPECT_EQ(emv_retrieveTransactionResult(tags.data(), tags.length(), &result), 0);
    EXPECT_EQ(hex(result.plainTlv, result.plainTlvLen), plain("9F27 01 40 8A 02 3030"));
  }
}

TEST_F(EmvSale, RunsWithTheAutomaticStepsHoweverFastTheReaderIs) {
  makeStepsAutomatic();
  for (const ChipReader& model : kChipReaders) {
    // At 0 ms the reader's frames come as early as they can, while at 2000 ms each step has to
    // wait for them.
    for (const Millis pace : {0ms, 20ms, 2000ms}) {
      insert(model, pace);
      ASSERT_EQ(startSale(), model.runs);
      expectApproval(model);
      expectNoMoreOutcomes();
    }
  }
}

TEST_F(EmvSale, RunsFromTheCallbackAlsoWhenThatLingers) {
  for (const Millis lingering : {0ms, 300ms, 5000ms}) {
    reaction = [lingering](const EmvDelivery& delivery) {
      // Requests and errors carry no result and call for no step.
      if (!delivery.result) return;
      takeStepAfter(delivery.result->resultCode);
      sleepFor(lingering);
    };
    for (const ChipReader& model : kChipReaders) {
      insert(model, 200ms);
      ASSERT_EQ(startSale(), model.runs);
      expectApproval(model);
      // The callback may still be sleeping after the approval. Its thread has to finish before the
      // next reader is inserted, or it would overlap with the next sale.
      EXPECT_TRUE(awaitWorkers());
      expectNoMoreOutcomes();
    }
  }
}

TEST_F(EmvSale, AnEndingThreadLeavesTheNextSaleAlone) {
  // Holds the first sale's thread in its callback, so it is still winding down when the second
  // sale starts.
  reaction = [](const EmvDelivery&) { sleepFor(1s); };
  connectSilent(NVK_DEVICE_VAQ2, cardholder);
  for (const Reply& ending : {chipResult(ChipDialect::kZrg, kDeclined), zrg(0x60, 0x0A)}) {
    ASSERT_EQ(startSale(), 99);
    reader().push({ending});
    nextOutcome();
    ASSERT_EQ(startSale(), 99);

    // By now the old thread has ended. The flags and the 300 s timeout belong to the second sale,
    // and the old thread's cleanup must not have reset them.
    sleepFor(3s);
    EXPECT_TRUE(s_stopThread && isCommandRunning());
    EXPECT_EQ(s_husb.load()->timeout.get(), 300s);
    stopListening();
  }
}

TEST_F(EmvSale, TheNextOneRunsAfterAnyInterruption) {
  // Keeps the case that runs into the wait time short; the same limit holds for the full sales
  // that follow.
  sdkWaitTime = 10;
  const std::function<void(const ChipReader&)> interruptions[] = {
      [](const ChipReader& model) {
        EXPECT_EQ(emv_cancelTransaction(), 0);
        // Only this dialect reports the cancel as an event with code 18.
        if (model.dialect == ChipDialect::kUxa) {
          EXPECT_EQ(nextCode(), 18);
        }
      },
      [](const ChipReader&) { EXPECT_EQ(nextCode(), -8); },
      [this](const ChipReader& model) {
        // Both forms lead to the same code: the refusal names 0xD0A itself, and the status 0x0A
        // has 0xD00 added.
        reader().push({isUXA(model.type) != 0 ? nak(0xD0A) : zrg(0x60, 0x0A)});
        EXPECT_EQ(nextCode(), -0xD0A);
      },
      [this](const ChipReader&) {
        // The library hears of each change through winCallback, with 0 after the unplugging and 1
        // after the return, so the order follows what a real removal would bring.
        unplug(reader());
        winCallback(0);
        replug(reader());
        winCallback(1);
      },
      [](const ChipReader&) {
        device_close();
        EXPECT_EQ(device_init(), 0);
      },
  };
  for (const ChipReader& model : kChipReaders) {
    insert(model);
    for (const auto& interrupt : interruptions) {
      // Nobody answers the menu.
      emv_registerCallBk(recordEmv);
      ASSERT_EQ(startSale(), model.runs);
      // Gives the sale time to reach the menu, so the interruption meets a sale that is waiting
      // for an answer.
      sleepFor(1s);
      interrupt(model);
      emv_registerCallBk(cardholder);
      expectASaleByHand(model);
    }
  }
}

TEST_F(EmvSale, TheNextOneCanStartFromTheCancellationEvent) {
  // Starts the second sale inside the callback that reports the cancel, while
  // emv_cancelTransaction() may still be at work on the test's thread.
  reaction = [](const EmvDelivery& delivery) {
    if (delivery.result && delivery.result->resultCode == 18) {
      EXPECT_EQ(startSale(), 0);
    }
  };
  insert(kTindralChip, 0ms);
  // The first start is merely acknowledged, so no card frames mix with the cancel.
  reader().once("72460501", {ack()});
  ASSERT_EQ(startSale(), 0);
  // A late frame of the cancelled sale keeps the cancel's drain going.
  reader().once("724606", {ack(), nak(0x0E01).after(200ms)});
  EXPECT_EQ(emv_cancelTransaction(), 0);
  EXPECT_EQ(nextCode(), 18);
  expectApproval(kTindralChip, takeStepAfter);
  expectNoMoreOutcomes();
}

TEST_F(EmvSale, ACancelFromARequestCallbackIsReported) {
  // The cancel is called on the thread that delivers the request, so it cannot wait for that
  // callback to return.
  reaction = [](const EmvDelivery& delivery) {
    if (delivery.event == EMV_EVENT_REQUEST) {
      EXPECT_EQ(emv_cancelTransaction(), 0);
    }
  };
  insert(kTindralChip);
  ASSERT_EQ(startSale(), 0);
  EXPECT_EQ(nextCode(), 18);
  expectNoMoreOutcomes();
}

TEST_F(EmvSale, ACancelStopsTheAutomaticApproval) {
  // A delay of -1 ms stands for the cancel inside the callback; the other values cancel from the
  // test's thread, that long after the go-online result.
  makeStepsAutomatic();
  // From the callback, and then at each moment before the complete step is sent.
  for (const Millis delay : {-1ms, 0ms, 100ms, 200ms}) {
    reaction = [delay](const EmvDelivery& delivery) {
      if (delay < 0ms && delivery.result && delivery.result->resultCode == kGoOnline) {
        EXPECT_EQ(emv_cancelTransaction(), 0);
      }
    };
    insert(kVaq2Chip);
    ASSERT_EQ(startSale(), 99);
    EXPECT_EQ(nextCode(), kAuthenticate);
    EXPECT_EQ(nextCode(), kGoOnline);
    sent();
    sleepFor(delay);
    if (delay >= 0ms) {
      EXPECT_EQ(emv_cancelTransaction(), 0);
    }
    expectNoMoreOutcomes();
    // The empty prefix accepts any command, so the first one after the go-online result has to be
    // the cancel. The count then shows that no complete step followed it.
    EXPECT_EQ(reader().awaitRequest(""), "05-01");
    EXPECT_EQ(sent().size(), 1U);
  }
}

TEST_F(EmvSale, ACancelOvertakesAStartThatAwaitsItsReply) {
  // The reply takes two seconds and the cancel comes after one, so it has to get through while the
  // start still waits for its answer.
  connectSilent(NVK_DEVICE_VAQ2).on("60-10", {status(0x63).after(2s)});
  ASSERT_EQ(startWorker([] { EXPECT_EQ(startSale(), 150); }), 0);
  sleepFor(1s);
  EXPECT_EQ(emv_cancelTransaction(), 0);
  expectNoMoreOutcomes();
}

TEST_F(EmvSale, AStartIsNotSentBehindItsOwnCancel) {
  insert(kTessolyChip);
  ASSERT_EQ(startWorker([] { EXPECT_EQ(startSale(), 8); }), 0);
  // At this point the start is under way but its 72460501 frame has not been sent. After the
  // cancel it must not be sent at all, or the reader would begin a sale that nobody follows; the
  // start returns 8 instead.
  sleepFor(100ms);
  EXPECT_EQ(emv_cancelTransaction(), 0);
  expectNoMoreOutcomes();
  for (const std::string& command : sent()) EXPECT_FALSE(command.starts_with("72460501"));
  expectASaleByHand(kTessolyChip);
}

TEST_F(EmvSale, AStartWaitsForACancelThatIsUnderWay) {
  insert(kVaq2Chip);
  ASSERT_EQ(startWorker([] { EXPECT_EQ(emv_cancelTransaction(), 0); }), 0);
  // Lets the other thread's cancel begin. A second cancel is turned away with 150, whereas a start
  // waits for the first to finish and then runs normally.
  sleepFor(10ms);
  EXPECT_EQ(emv_cancelTransaction(), 150);
  expectASaleByHand(kVaq2Chip);
}

TEST_F(EmvSale, AFailedAutomaticStepIsReportedAndCanBeRepeatedAtOnce) {
  makeStepsAutomatic();
  reaction = [](const EmvDelivery& delivery) {
    // Repeats the failed step by hand from the error callback, after which the sale carries on to
    // its approval.
    if (delivery.event == EMV_EVENT_ERROR) {
      EXPECT_EQ(authenticate(), 0);
    }
  };
  const struct {
    ChipReader model;
    std::optional<Reply> refusal;  ///< Else there is no thread for the step.
    int code;
  } cases[] = {{kTindralChip, nak(0x0E01), 0x0E01},
               {kVaq2Chip, status(0x0B), 0xD0B},
               {kVaq2Chip, {}, 0xD0A}};
  for (const auto& [model, refusal, code] : cases) {
    insert(model);
    if (refusal) {
      reader().once(model.runs == 0 ? "72460502" : "60-11", {*refusal});
    } else {
      // The failure has to hit the automatic step and not the start, since the authenticate result
      // is still expected before the error.
      failThreadCreation(1, 1);
    }
    ASSERT_EQ(startSale(), model.runs);
    for (const int expected : {kAuthenticate, -code, kGoOnline, kApproved}) {
      EXPECT_EQ(nextCode(), expected);
    }
    expectNoMoreOutcomes();
  }
}

TEST_F(EmvSale, TheCallbacksOwnStepReplacesTheAutomaticOne) {
  makeStepsAutomatic();
  reaction = [](const EmvDelivery& delivery) {
    if (!delivery.result || delivery.result->resultCode != kGoOnline) return;
    // Declines the sale by completing it with code 05, sent as 3035. The automatic step would have
    // completed it as well, so it has to give way to the one already taken.
    EXPECT_EQ(complete("05"), 0);
  };
  insert(kVaq2Chip);
  ASSERT_EQ(startSale(), 99);
  for (const int expected : {kAuthenticate, kGoOnline, kDeclined}) EXPECT_EQ(nextCode(), expected);
  expectNoMoreOutcomes();
  EXPECT_EQ(sent().back(), "60-12 018A023035");
}

TEST_F(EmvSale, AnAutomaticStepDoesNotOutliveItsLink) {
  makeStepsAutomatic();
  // The long pause after a result keeps the automatic step pending while the reader is exchanged.
  reaction = [](const EmvDelivery& delivery) { sleepFor(delivery.result ? 1s : 0s); };
  insert(kVaq2Chip);
  ASSERT_EQ(startSale(), 99);
  EXPECT_EQ(nextCode(), kAuthenticate);
  insert(kTz2140Chip);
  expectNoMoreOutcomes();
  // The step belonged to the first reader's sale, so nothing may reach the new one.
  EXPECT_EQ(sent(), Texts{});
}

}  // namespace
}  // namespace nvk::test
