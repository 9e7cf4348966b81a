/*
 * Runs whole sales through the gateway entry points against a simulated reader and local test
 * servers, and checks what the reader was sent, what the gateway received and which callback was
 * told. A test scripts the reader's replies and sets the shared record `data` before it starts the
 * sale, which goes on in the background once the call has returned. The gateway's answer reaches
 * recordAnswer(), which queues it until finalAnswer() has waited for the workers and takes it.
 * During a sale the application's callbacks are switched away, so many tests end with
 * expectCallbacksBack(); it throws away queued events and therefore has to follow the checks of
 * them.
 */
#include "simulator/chip_card.h"
#include "tests/gateway/gateway_test.h"

namespace nvk::test {
namespace {

using namespace sim;

class Flow : public GatewayTest {
 protected:
  /// The commands sent since the last call that begin so.
  Texts sentLike(const std::string& prefix) {
    // sent() hands over everything since its last call, so the commands that do not match are gone
    // as well: a second call with another prefix finds only what was sent after this one.
    Texts all = sent();
    std::erase_if(all, [&](const std::string& each) { return !each.starts_with(prefix); });
    return all;
  }

  /// The last event that the application's EMV callback has got.
  static EmvDelivery lastEmvEvent() {
    // value() throws if no event has come, so callers need at least one; the loop then empties the
    // queue.
    EmvDelivery last = events<EmvDelivery>().poll().value();
    while (const auto next = events<EmvDelivery>().poll()) last = *next;
    return last;
  }

  /// A TZ2140 whose firmware takes a unified start, and whose slot is as `status` says.
  void useUnifiedTz2140(const char* status) {
    listenTo(NVK_DEVICE_TZ2140_USB).on("09-03", {ok("0000 05" + ascii("v1.10"))});
    reader().on("29-00", {ok(ascii("v1.10"))});
    reader().on("60-14", {ok(status)});
  }
};

TEST_F(Flow, SwipesChipsAndTapsReachBothGateways) {
  struct Case {
    int readerType;
    int which;
    const char* readerTags;
    std::string output;  ///< None for a chip.
    const char* field;
    std::string content;
  };
  constexpr int kTz = NVK_DEVICE_TZ2140_USB;
  constexpr int kVaq = NVK_DEVICE_VAQ2;
  const std::string chipAmount = "9F0206000000001250";
  const std::vector<Case> cases{
      {kTz, kWorldPay, "", kSwipeOutput, "MagneprintData", kTypedSwipe},
      {kTz, kWorldPay, "", kTapOutput, "EncryptedEMVData", "E1E2E3E4E5E6E7E8"},
      {kVaq, kWorldPay, "", kSwipeOutput, "MagneprintData", kTypedSwipe},
      {kVaq, kWorldPay, "", "", "MagneprintData", chipAmount},
      {kVaq, kWorldPay, "DFEF370102", kTapOutput, "TerminalModel", "VAQ"},
      {kTz, kWorldNet, "", kTapOutput, "rawData", kTapOutput},
      {kVaq, kWorldNet, "", kSwipeOutput, "rawData", kSwipeOutput},
      {kVaq, kWorldNet, "", "", "rawData", chipAmount},
      {kVaq, kWorldNet, "DFEF370102", kTapOutput, "rawData", kTapOutput}};
  for (const Case& each : cases) {
    SCOPED_TRACE(&each - cases.data());
    server(each.which);
    playChipCard(listenTo(each.readerType), ChipDialect::kZrg);
    fill(GATEWAY_SALE);
    // Has to follow fill(), which zeroes the whole record; so does tap(), which sets Contactless.
    // A chip case skips tap(), and Contactless stays 0 for it.
    put(data.ReaderTags, each.readerTags);
    if (!each.output.empty()) tap(each.output);

    const Answer answer = run(each.which);
    EXPECT_TRUE(answer.isApproval()) << answer;
    EXPECT_PRED2(has, parsedBy(each.which)[each.field], each.content);
    // The VAQ2 reader gets the verdict in a command of its own, 00 for an approval; the TZ2140
    // gets none.
    EXPECT_EQ(sentLike("03-03"), each.readerType == kVaq ? Texts{"03-03 00"} : Texts{});
    EXPECT_EQ(delivered(), Texts{});
    expectCallbacksBack();
  }
}

TEST_F(Flow, AChipIsSentOnceAfterItsLastStepAndItsPromptsAreShown) {
  // The record's amount is the text "12.50", and it still has to come out as 9F02 06 000000001250
  // when the decimal sign is a comma.
  useDecimalComma();
  server(kWorldPay);
  for (const auto& [type, dialect] : {std::pair{NVK_DEVICE_TZ2140_USB, ChipDialect::kZrg},
                                      {NVK_DEVICE_TESSOLY_HID, ChipDialect::kUxa},
                                      {NVK_DEVICE_HALVARD_PRO, ChipDialect::kHalvard},
                                      {NVK_DEVICE_TZ9120, ChipDialect::kTz9120}}) {
    SCOPED_TRACE(type);
    playChipCard(listenTo(type), dialect);
    EXPECT_TRUE(run().isApproval());
    EXPECT_PRED2(has, data.MagneprintData, "8A023030");
    EXPECT_PRED2(has, data.MagneprintData, "9F0206000000001250");
    // callsTo() takes what has arrived since its last call, so this counts one reader type's
    // requests and not the sum of the rounds.
    EXPECT_EQ(callsTo(kWorldPay).size(), 1U);
    // The application sees the requests for prompts, but the result that follows them stays with
    // the sale.
    EXPECT_EQ(lastEmvEvent().event, EMV_EVENT_REQUEST);
    expectCallbacksBack();
  }
}

TEST_F(Flow, AVaq2ReaderIsToldOfADeclineToo) {
  listenTo(NVK_DEVICE_VAQ2).on("02-40", {ok(kSwipeOutput)});
  server(kWorldPay).answer("<ExpressResponseMessage>Declined</ExpressResponseMessage>");
  run(kWorldPay);
  // No WorldNet server has been started, so this sale goes to the address from SetUp() where
  // nothing answers. The reader is told 01 for that just as for a decline.
  run(kWorldNet);
  EXPECT_EQ(sentLike("03-03"), (Texts{"03-03 01", "03-03 01"}));

  fill(GATEWAY_VOID);
  run();
  EXPECT_EQ(sent(), Texts{}) << "no card, so nobody waits";
}

TEST_F(Flow, AVaq2ReaderIsToldOfAnApprovalWhateverItsSpacing) {
  listenTo(NVK_DEVICE_VAQ2).on("02-40", {ok(kSwipeOutput)});
  server(kWorldPay).answer(
      "<CreditCardSaleResponse><ExpressResponseMessage\t>Approved</ExpressResponseMessage >");
  run(kWorldPay);
  server(kWorldNet).answer(R"({"token":")" + std::string(100, 't') + R"(","x":1})");
  server(kWorldNet).answer("{\"transactionResult\" : {\"approvalCode\":\"OK7\"}}", 201);
  run(kWorldNet);
  // An approvalCode that is there but reads DECLINED is no approval, hence the third verdict of
  // 01.
  server(kWorldNet).answer(R"({"transactionResult":{"approvalCode":"DECLINED"}})", 201);
  run(kWorldNet);
  EXPECT_EQ(sentLike("03-03"), (Texts{"03-03 00", "03-03 00", "03-03 01"}));
}

TEST_F(Flow, ASwipeInPlaceOfTheChipIsMarkedSo) {
  reader().on("60-10", {status(0x63), chipResult(ChipDialect::kZrg, 0x11, item("DFEE23", kSwipe))});
  EXPECT_PRED2(
      has, requestFor(kWorldPay),
      "    <Card>\n        <MagneprintData>" + kTypedSwipe +
          "</MagneprintData>\n        <EncryptedFormat>4</EncryptedFormat>\n    </Card>\n");
  EXPECT_EQ(data.CardInputCode, 9);

  listenTo(NVK_DEVICE_TESSOLY_HID).on("72460501", {ack(), ack("0007 00" + kSwipe).after(1s)});
  requestFor(kWorldPay);
  EXPECT_EQ(data.MagneprintData, kTypedSwipe);

  listenTo(NVK_DEVICE_TZ2140_USB).on("60-10", {status(0x23, kSwipeOutput)});
  // Calls start() and polls at once, without waiting for the workers, because the answer must be
  // in the queue before the call returns. CardInputCode is 2 here, against 9 for the swipe that
  // replaced a chip.
  EXPECT_EQ(start(kRequestOnly), 0);
  EXPECT_TRUE(events<Answer>().poll()) << "a swipe that answers the start is delivered at once";
  EXPECT_EQ(data.CardInputCode, 2);
}

TEST_F(Flow, TheReaderAndTheRecordChooseTheStart) {
  struct Case {
    const char* slot;  ///< Of a unified TZ2140; null for a VAQ2 reader.
    int swipeOnly;
    const char* readerTags;
    std::string tags;
  };
  // A tag in ReaderTags replaces the default of the same tag and goes to the end. With
  // "DFEF370107", for example, the default DFEF370105 disappears and DFED460101 comes first; a tag
  // without a default, such as 9F1A, is just appended.
  const std::vector<Case> cases{{nullptr, 0, "", "DFEF370105 DFED460101"},
                                {nullptr, 1, "", "DFEF370101 DFED460101"},
                                {nullptr, 0, "9F1A020840", "DFEF370105 DFED460101 9F1A020840"},
                                {nullptr, 0, "DFEF370107", "DFED460101 DFEF370107"},
                                {nullptr, 0, "DFED460100", "DFEF370105 DFED460100"},
                                {"00", 0, "", "DFEF370103"},
                                {"00", 0, "9F1A020840", "DFEF370103 9F1A020840"},
                                {"02", 0, "9F1A020840", "DFEF370107 9F1A020840"}};
  for (const Case& each : cases) {
    SCOPED_TRACE(&each - cases.data());
    // Both arms of a conditional expression need one type, so the result of listenTo() is cast to
    // void to match useUnifiedTz2140().
    each.slot != nullptr ? useUnifiedTz2140(each.slot) : void(listenTo(NVK_DEVICE_VAQ2));
    reader().on("02-40", {status(0x08)});
    data.Contactless = 1;
    data.SwipeOnly = each.swipeOnly;
    put(data.ReaderTags, each.readerTags);
    start();
    // 1E is 30 in hexadecimal, the ReaderTimeout that fill() sets.
    const std::string command = reader().awaitRequest("02-40 1E");
    cancelWorldPay();
    EXPECT_PRED2(has, command, plain(each.tags));
    EXPECT_PRED2(has, command, "9F0206000000001250");
    expectCallbacksBack();
  }
}

TEST_F(Flow, ARefusedCallLeavesEverythingAsItWas) {
  EXPECT_EQ(executeTransaction(nullptr, recordAnswer, 0), 5);
  EXPECT_EQ(executeTransaction(&data, nullptr, 0), 5);
  EXPECT_EQ(executeTransaction_WorldNet(nullptr, recordAnswer, 0), 5);
  const WorldNetData other = asWorldNetData();
  EXPECT_EQ(executeTransaction_WorldNet(&other, nullptr, 0), 5);
  // "XX" is not hexadecimal, so the call is refused with 5 before any command goes to the reader.
  put(data.ReaderTags, "9FXX");
  EXPECT_EQ(start(), 5);
  EXPECT_EQ(sent(), Texts{});

  // Clears the bad ReaderTags, so that the next refusal comes from the reader, whose status is
  // then the return value.
  fill(GATEWAY_SALE);
  reader().on("60-10", {status(0x0B)});
  EXPECT_EQ(start(), 0x0B);
  expectCallbacksBack();

  listenTo(NVK_DEVICE_TINDRAL_II);
  data.SwipeOnly = 1;
  EXPECT_EQ(start(), 23) << "it has no swipe of its own";
  expectCallbacksBack();

  const FlagScope emv{s_stopThread};
  EXPECT_EQ(start(), 150);
  EXPECT_EQ(wp_getVersion(nullptr), 23);
  // The flag above is still set, so 147 also shows that the closed device is noticed before the
  // reason for 150.
  device_close();
  EXPECT_EQ(start(), 147);
  EXPECT_EQ(finalAnswer(), std::nullopt);
}

TEST_F(Flow, ASecondWorldNetCallCannotChangeTheSaleThatWaits) {
  reader().on("12-01", {ok(ascii("742T001234"))});
  WorldNetData sale = asWorldNetData();
  // asWorldNetData() has put "SN42" here; with the field empty, the request has to carry the
  // serial number that the reader reports to 12-01.
  put(sale.SerialNumber, "");
  tap();
  // Calls the entry point itself, as start() would pass a copy of its own and the changes below
  // could not touch the record that the sale was given.
  ASSERT_EQ(executeTransaction_WorldNet(&sale, recordAnswer, kRequestOnly), 0);

  put(sale.TransactionAmount, "99.00");
  put(sale.SerialNumber, "OTHER");
  EXPECT_EQ(executeTransaction_WorldNet(&sale, recordAnswer, 0), 148);
  const Answer answer = finalAnswer().value();
  EXPECT_TRUE(answer.has("12.50") && answer.has("\"742T001234\"")) << answer;
}

TEST_F(Flow, AReadThatBringsNoCardGoesToTheApplicationsOwnCallbacks) {
  tap("", 0x08);
  ASSERT_EQ(start(), 0);
  EXPECT_EQ(outcome(), Texts{"status 08"});
  expectCallbacksBack();

  // An error, a result that is none of a sale's, and a chip that declines without going online.
  data.Contactless = 0;
  for (const Reply& end : {zrg(0x60, 0x0A), chipResult(ChipDialect::kZrg, 0x55),
                           chipResult(ChipDialect::kZrg, chip::kDeclined)}) {
    reader().on("60-10", {status(0x63), end.after(1s)});
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(finalAnswer(), std::nullopt);
    // The end of the read goes to the application's EMV callback instead of recordAnswer(). It is
    // polled here because expectCallbacksBack() would discard it.
    EXPECT_TRUE(events<EmvDelivery>().poll());
    expectCallbacksBack();
  }
}

TEST_F(Flow, AReportOfProgressDoesNotEndTheSale) {
  data.Contactless = 1;
  reader().on("02-40", {status(0xA0), ok(kTapOutput).after(1s)});
  // With kRequestOnly the answer's text is the request itself, so no server has to run.
  EXPECT_TRUE(run(kRequestOnly).has("<EMVData>"));
  EXPECT_EQ(delivered(), Texts{"status A0"});
}

TEST_F(Flow, ACardThatIsInsertedDuringATapIsReadByItsChip) {
  playChipCard(reader(), ChipDialect::kZrg);
  tap("", 0xA3);
  EXPECT_PRED2(has, requestFor(kWorldNet), "9F0206000000001250");
  expectCallbacksBack();

  // The same refusal as a return value would come from start(); here the start has already
  // succeeded with the tap, so it arrives in the callback as code 0x0B with a null text.
  reader().on("60-10", {status(0x0B)});
  tap("", 0xA3);
  EXPECT_EQ(run(), (Answer{0x0B, std::nullopt}));
  expectCallbacksBack();
}

TEST_F(Flow, ASwipeOnlySaleWaitsThroughTimeoutsAndOtherCards) {
  data.SwipeOnly = 1;
  // Each `once` reply ends one read, so with the three below the sale has to go through 23 reads:
  // 20 timeouts, an inserted card, a tap and at last the swipe.
  for (int timeouts = 0; timeouts < 20; ++timeouts)
    reader().once("02-40", {status(0x08).after(30s)});
  for (const Reply& reply : {status(0xA3), ok(kTapOutput), ok(kSwipeOutput)}) {
    reader().once("02-40", {reply});
  }
  EXPECT_PRED2(has, requestFor(kWorldPay), kTypedSwipe);
  EXPECT_EQ(delivered(), Texts{});

  reader().on("02-40", {status(0x0B)});
  ASSERT_EQ(start(), 0);
  EXPECT_EQ(outcome(), Texts{"status 0B"}) << "a reader that refuses is not asked for ever";
  expectCallbacksBack();
}

TEST_F(Flow, ACancelledReadIsNeverRestarted) {
  data.SwipeOnly = 1;
  for (const int type : {NVK_DEVICE_TZ2140_USB, NVK_DEVICE_VAQ2}) {
    for (const auto cancel : {cancelWorldPay, cancelWorldNet, msr_cancelMSRSwipe}) {
      // Without a reply the read stays open until the cancel ends it.
      listenTo(type).on("02-40", Replies{});
      ASSERT_EQ(start(), 0);
      sleepFor(1s);
      EXPECT_EQ(cancel(), 0);
      EXPECT_EQ(outcome(), Texts{"cancelled"});
      // A swipe-only sale starts its read again after a timeout, and a cancel must not be taken
      // for one: a second 02-40 would leave the reader waiting for a card.
      EXPECT_EQ(sentLike("02-40").size(), 1U);
      expectCallbacksBack();
    }
  }
  EXPECT_EQ(cancelWorldPay(), 0) << "with nothing to cancel";
  expectCallbacksBack();
  EXPECT_EQ(finalAnswer(), std::nullopt);
}

/// A cancel that a callback calls during the sale's read cannot reach the reader: it is refused,
/// and the sale goes on with the card that the reader sends.
TEST_F(Flow, ACancelRefusedInACallbackDuringTheReadLeavesTheSaleRunning) {
  server(kWorldPay);
  listenTo(NVK_DEVICE_TZ2140_USB);
  // The callback is a plain function pointer, so the lambda can capture nothing and hands the
  // cancel's result over in the int queue.
  device_registerCardStatusFrontSwitchCallBk([](uint8_t) { events<int>().push(cancelWorldPay()); });
  data.Contactless = 1;
  reader().once("02-40",
                {zrg(0xF2, 0x00, "01").after(50ms), status(0x23, kTapOutput).after(300ms)});
  ASSERT_EQ(start(), 0);
  const std::optional<Answer> answer = finalAnswer();
  // Taken off before the assertions, since a failed ASSERT leaves the test and the callback would
  // stay registered for later ones.
  device_registerCardStatusFrontSwitchCallBk(nullptr);
  EXPECT_EQ(events<int>().poll(), 10);
  EXPECT_EQ(delivered(), Texts{});
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->isApproval()) << *answer;
  EXPECT_EQ(sentLike("05-01"), Texts{});
  expectCallbacksBack();
}

TEST_F(Flow, TheApplicationsNextCardIsNotChargedForASaleThatItHasCalledOff) {
  reader().once("60-10", {status(0x63)});
  ASSERT_EQ(start(kRequestOnly), 0);
  // Ends the sale through the reader's own interface and not through a gateway cancel, yet the
  // sale must let go of the next card all the same.
  ASSERT_EQ(emv_cancelTransaction(), 0);

  tap();
  ASSERT_EQ(ctls_startTransaction(1, 0, 0, 30, nullptr, 0), 0);
  EXPECT_EQ(outcome(), Texts{"data"});
  EXPECT_EQ(finalAnswer(), std::nullopt);
  expectCallbacksBack();
}

TEST_F(Flow, ACancelAtAnyMomentEitherStopsTheSaleOrSaysThatItIsTooLate) {
  std::map<int, int> results;
  // Cancels 23 ms later in each round until three cancels have come too late, so the end of the
  // sweep adapts to how long a sale takes. The reader asks for the chip after 50 ms: delays of 0,
  // 23 and 46 ms are meant for the tap, later ones for the chip.
  for (Millis delay = 0ms; results[148] < 3; delay += 23ms) {
    SCOPED_TRACE(delay.count());
    playChipCard(listenTo(NVK_DEVICE_TZ2140_USB), ChipDialect::kZrg);
    reader().once("02-40", {status(0xA3).after(50ms)});
    data.Contactless = 1;
    ASSERT_EQ(start(kRequestOnly), 0);
    sleepFor(delay);

    const int result = cancelWorldPay();
    ++results[result];
    // The callback must be called exactly when the cancel says 148; a cancelled sale stays silent.
    ASSERT_EQ(finalAnswer().has_value(), result == 148);
    expectCallbacksBack();
  }
  // More than ten successes and three late cancels make at least 14 rounds, so the last delay is
  // 299 ms or more.
  EXPECT_GT(results[0], 10);
}

TEST_F(Flow, TheCallbacksComeBackWhenTheLinkGoes) {
  data.Contactless = 1;
  reader().on("02-40", Replies{});
  ASSERT_EQ(start(), 0);
  device_close();
  ASSERT_EQ(device_init(), 0);
  restoreCallbacks();
  expectCallbacksBack();

  listenTo(NVK_DEVICE_VAQ2).on("02-40", {status(0x63)});
  ASSERT_EQ(start(), 0);
  unplug(reader());
  // Removal and arrival are reported by hand: 0 after unplug(), 1 after replug().
  winCallback(0);
  sleepFor(1s);
  replug(reader());
  winCallback(1);
  expectCallbacksBack();
  EXPECT_EQ(finalAnswer(), std::nullopt);

  // A Tessoly's swipe outlives the removal, and the arrival's cancel ends it.
  listenTo(NVK_DEVICE_TESSOLY_HID);
  data.Contactless = 0;
  data.SwipeOnly = 1;
  ASSERT_EQ(start(), 0);
  sleepFor(1s);
  unplug(reader());
  winCallback(0);
  sleepFor(1s);
  replug(reader());
  winCallback(1);
  EXPECT_EQ(finalAnswer(), std::nullopt);
  EXPECT_EQ(delivered(), Texts{"cancelled"});
  expectCallbacksBack();

  // Without an arrival it ends at its timeout, which meets the parked callbacks.
  ASSERT_EQ(start(), 0);
  sleepFor(1s);
  unplug(reader());
  winCallback(0);
  // Longer than the ReaderTimeout of 30 seconds, so the read expires while the reader is away, and
  // nothing may be delivered then or after the arrival.
  sleepFor(40s);
  EXPECT_EQ(delivered(), Texts{});
  replug(reader());
  winCallback(1);
  EXPECT_EQ(finalAnswer(), std::nullopt);
  EXPECT_EQ(delivered(), Texts{});
  expectCallbacksBack();
}

TEST_F(Flow, CallbacksRegisteredDuringASaleTakeOverAfterIt) {
  // The sale starts with no callbacks at all. If it simply put back what it had found, it would
  // restore null over those that listen() registers meanwhile.
  msr_registerCallBkp(nullptr);
  emv_registerCallBk(nullptr);
  tap();
  ASSERT_EQ(start(kRequestOnly), 0);
  listen();
  EXPECT_TRUE(finalAnswer());
  expectCallbacksBack();
}

TEST_F(Flow, TheNextSaleCanBeginFromTheCallback) {
  // Static, because the lambda below must work as a plain function pointer and so cannot capture a
  // local.
  static WorldPayData next;
  listenTo(NVK_DEVICE_VAQ2).on("02-40", {ok(kSwipeOutput).after(1s)});
  data.SwipeOnly = 1;
  next = data;
  const WorldPayCallback first = [](const char*, int, int) {
    // The result 0 instead of 148 shows that the first sale no longer counts as running when its
    // callback is called.
    EXPECT_EQ(executeTransaction(&next, recordAnswer, kRequestOnly), 0);
  };
  ASSERT_EQ(executeTransaction(&data, first, 0), 0);
  EXPECT_TRUE(finalAnswer().value().has(kTypedSwipe));
  EXPECT_EQ(sentLike("03-03"), Texts{}) << "the first verdict is not for the second cardholder";
  expectCallbacksBack();
}

TEST_F(Flow, ACapturedCardServesAnyNumberOfSalesUntilTheNextIsRead) {
  server(kWorldPay);
  fill(GATEWAY_QUICK_CHIP_SALE);
  EXPECT_EQ(start(), 5);

  fill(GATEWAY_QUICK_CHIP);
  tap();
  EXPECT_EQ(run(), (Answer{0, "QUICKCHIP DATA CAPTURED"}));
  EXPECT_EQ(callsTo(kWorldPay), Texts{});
  // A copy, since fill() clears the record before each of the sales that have to send the same
  // data.
  const std::string captured = data.EMVData;

  for (const char* amount : {"1.00", "2.00"}) {
    fill(GATEWAY_QUICK_CHIP_SALE);
    put(data.TransactionAmount, amount);
    EXPECT_TRUE(run().isApproval());
    Server::Record sale = parsedBy(kWorldPay);
    EXPECT_EQ(
        (Texts{sale["root"], sale["TransactionAmount"], sale["EMVData"], sale["ApplicationID"]}),
        (Texts{"CreditCardSale", amount, captured, "11655"}));
  }

  fill(GATEWAY_SALE);
  tap();
  // The outcome does not matter: reading another card is enough to discard the captured one, and
  // the next quick chip sale is refused with 5 as at the beginning.
  run();
  fill(GATEWAY_QUICK_CHIP_SALE);
  EXPECT_EQ(start(), 5);
}

}  // namespace
}  // namespace nvk::test
