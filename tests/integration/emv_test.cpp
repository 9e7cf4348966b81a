/*
 * Drives chip sales against simulated readers and checks their outcome, their cancelling and their
 * time limits. In the full sale the callback itself takes the next step, so the test only starts
 * the transaction and waits on a queue for the result. The cancel tests leave a command unanswered
 * or a sale under way, and measure how soon the cancel returns. Scripted replies must be in place
 * before the step that asks for them.
 */
#include <thread>

#include "simulator/chip_card.h"
#include "tests/harness/sdk_test.h"

namespace nvk::test {
namespace {

using ChipSale = SdkTest;

/// A till that answers the PIN request and takes each step from the callback.
void till(int readerType, int event, const uint8_t* data, int length, EMVTransactionData* result,
          EMVCallbackRecord* request, int code) {
  // The response code is two ASCII digits, not the number zero.
  const uint8_t approval[] = {'0', '0'};
  if (event == EMV_EVENT_REQUEST) {
    if (request->callbackType == EMV_REQUEST_PIN) emv_callbackResponsePIN(request, "1234");
  } else if (result != nullptr && result->resultCode == EMV_RESULT_AUTHENTICATE) {
    EXPECT_EQ(emv_authenticateTransaction(nullptr, 0), 0);
  } else if (result != nullptr && result->resultCode == EMV_RESULT_GO_ONLINE) {
    EXPECT_EQ(emv_completeTransaction(0, approval, 2, nullptr, 0, nullptr, 0, nullptr, 0), 0);
  } else {
    // What is left, the final outcome included, goes to the queue that the test polls. The two
    // steps above are not recorded, so the first delivery polled is the outcome.
    recordEmv(readerType, event, data, length, result, request, code);
  }
}

TEST_F(ChipSale, RunsFromTheStartToTheCardsApproval) {
  sim::playChipCard(connect(NVK_DEVICE_VAQ2), sim::ChipDialect::kZrg, {.asksForPin = true});
  emv_registerCallBk(till);
  ASSERT_EQ(emv_startTransaction(19.99, 0, 2, 0, 30, nullptr, 0, 1), 99);

  const std::optional<EmvDelivery> outcome = events<EmvDelivery>().poll(30s);
  ASSERT_TRUE(outcome && outcome->result);
  EXPECT_EQ(outcome->result->resultCode, sim::chip::kApproved);

  const In tags{"9F02 5A"};
  EMVTransactionData receipt{};
  ASSERT_EQ(emv_retrieveTransactionResult(tags.data(), tags.length(), &receipt), 0);
  // The amount is twelve digits in hundredths: 19.99 becomes 000000001999.
  EXPECT_EQ(sim::hex(receipt.plainTlv, receipt.plainTlvLen), "9F0206000000001999");
  // The card number comes only in the masked list, with its first and last four digits readable.
  EXPECT_EQ(sim::hex(receipt.maskedTlv, receipt.maskedTlvLen), "5A81084761CCCCCCCC0010");
}

TEST_F(ChipSale, AReaderThatNeverFallsSilentHoldsNoDrainPastTheWaitTime) {
  device_setSDKWaitTime(1);
  const std::pair<int, sim::Reply> cases[] = {{NVK_DEVICE_VAQ2, sim::zrg(0x60, 0x63, "00")},
                                              {NVK_DEVICE_TINDRAL_II, sim::uxa("6000")}};
  for (const auto& [type, frame] : cases) {
    // 2000 frames at 50 ms each last about 100 seconds, so a drain that waited for silence would
    // far overrun the 2 seconds allowed.
    connect(type).push(sim::Replies(2000, frame.after(50ms)));
    EXPECT_LT(durationOf(emv_clearBuffer), 2s) << type;
  }
}

TEST_F(ChipSale, ACancelEndsAStartOrAStepThatTheReaderLeavesUnanswered) {
  const In sale{"9F0206000000000100"};
  const auto start = [] { return emv_startTransaction(1.00, 0, 2, 0, 30, nullptr, 0, 0); };
  const auto authenticate = [] { return emv_authenticateTransaction(nullptr, 0); };
  const auto complete = [] {
    const uint8_t approval[] = {'0', '0'};
    return emv_completeTransaction(0, approval, 2, nullptr, 0, nullptr, 0, nullptr, 0);
  };
  const struct {
    int type;
    const char* command;
    std::function<int()> step;
    // What the interrupted step itself must return: 150 or 8, depending on the reader.
    int cancelled;
  } steps[] = {{NVK_DEVICE_VAQ2, "60-10", start, 150},
               {NVK_DEVICE_VAQ2, "60-10",
                [&] { return emv_activateTransaction(30, sale.data(), sale.length(), 0); }, 150},
               {NVK_DEVICE_TZ2140_USB, "60-10", start, 150},
               {NVK_DEVICE_VAQ2, "60-11", authenticate, 150},
               {NVK_DEVICE_TZ2140_USB, "60-12", complete, 150},
               {NVK_DEVICE_TINDRAL_II, "72460502", authenticate, 8},
               {NVK_DEVICE_TINDRAL_II, "72460503", complete, 8}};
  for (const auto& [type, command, step, cancelled] : steps) {
    SCOPED_TRACE(command);
    // An empty list of replies leaves the command unanswered, so the step is still waiting when
    // the cancel comes.
    connect(type).on(command, sim::Replies{});
    std::jthread stepping{[&step] { events<int>().push(step()); }};
    // Without this wait the cancel could run before the step has sent its command, and there would
    // be nothing to interrupt.
    reader().awaitRequest(command);
    // Takes away the requests recorded so far, so that the list read after the cancel holds only
    // later ones.
    sent();
    EXPECT_LT(durationOf([] { EXPECT_EQ(emv_cancelTransaction(), 0); }), 1800ms);
    EXPECT_EQ(events<int>().poll(1s), cancelled);
    const Texts cancel = sent();
    EXPECT_EQ(cancel.back(), type == NVK_DEVICE_TINDRAL_II ? "724606" : "05-01");
  }
}

TEST_F(ChipSale, ACancelTakesAsLongAsTheHeaderSays) {
  const struct {
    int type;
    // The bounds prove a real difference: the first two readers must take more than 1.1 seconds
    // over a cancel, the others less than one second.
    Millis shortest;
    Millis longest;
  } cases[] = {{NVK_DEVICE_TESSOLY_HID, 1100ms, 1800ms},
               {NVK_DEVICE_TINDRAL_II, 1100ms, 1800ms},
               {NVK_DEVICE_HALVARD_PRO, 0ms, 1s},
               {NVK_DEVICE_TZ2140_USB, 0ms, 1s},
               {NVK_DEVICE_VAQ2, 0ms, 1s},
               {NVK_DEVICE_TZ9120, 0ms, 1s}};
  for (const auto& [type, shortest, longest] : cases) {
    SCOPED_TRACE(type);
    connect(type).on("60-10", {sim::status(0x63)});
    ASSERT_EQ(emv_startTransaction(1.00, 0, 2, 0, 30, nullptr, 0, 0),
              type == NVK_DEVICE_TZ2140_USB || type == NVK_DEVICE_VAQ2 ? 99 : 0);
    const Millis took = durationOf([] { EXPECT_EQ(emv_cancelTransaction(), 0); });
    EXPECT_GT(took, shortest);
    EXPECT_LT(took, longest);
  }
}

}  // namespace
}  // namespace nvk::test
