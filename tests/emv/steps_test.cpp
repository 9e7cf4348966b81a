/*
 * Exercises the steps that follow a chip start: authenticate, complete, cancel and retrieve. Each
 * is called on simulated readers of several dialects, and the tests compare the bytes sent, the
 * code returned and the results delivered. Authenticate and complete leave a listener running when
 * they succeed, so stopListening comes before the next step; a step that fails must leave the
 * reader idle. Argument errors are caught before anything is sent, which the empty sent() lists
 * confirm.
 */
#include "tests/emv/chip_test.h"
#include "transactions/transaction_state.h"

namespace nvk::test {
namespace {

using namespace sim;
using EmvSteps = ChipTest;

const In kApproval{"3030"};

// The approval code is fixed at its two bytes; the other parts may be empty.
int completeWith(int commError, const In& iad, const In& scripts, const In& tags) {
  return emv_completeTransaction(commError, kApproval.data(), 2, iad.data(), iad.length(),
                                 scripts.data(), scripts.length(), tags.data(), tags.length());
}

// The limits share one total of 1024 bytes. Reader 1 spends seven on the command head and has 1017
// left for items, reader 6 spends eleven and has 1013, and readers 17 and 23 spend three data
// bytes and have 1021.
TEST_F(EmvSteps, AuthenticateSpeaksEachDialectUpToItsLimit) {
  const struct {
    int reader;
    std::string head;
    int mostItems;
    int tooLong;
  } cases[] = {{1, "72460502 01 012C", 1017, 22},
               {6, "72460502 0800 01 2C01 0300", 1013, 22},
               {17, "60-11 01 012C", 1021, 146},
               {23, "60-11 01 012C", 1021, 146}};
  // 4097 bytes, one more than the argument check accepts; the calls below pass prefixes of it.
  const In tags{"9F4101" + repeat("AA", 4094)};
  for (const auto& [reader, head, mostItems, tooLong] : cases) {
    connectSilent(reader);
    EXPECT_EQ(emv_authenticateTransactionWithTimeout(300, tags.data(), 3), 0);
    EXPECT_EQ(lastSent(), squeezed(head + "9F4101"));
    // The first authentication is still running, so a second is refused as busy.
    EXPECT_EQ(authenticate(), tooLong == 22 ? 8 : 150);
    stopListening();

    const int bad = tooLong == 22 ? 4 : 5;
    EXPECT_EQ(emv_authenticateTransactionWithTimeout(0, nullptr, 0), bad);
    EXPECT_EQ(emv_authenticateTransactionWithTimeout(65536, nullptr, 0), bad);
    EXPECT_EQ(emv_authenticateTransaction(nullptr, 1), bad);
    // Two limits apply: beyond 4096 bytes the argument itself is bad, while a shorter list that
    // does not fit the reader's command gets the separate tooLong code.
    EXPECT_EQ(emv_authenticateTransaction(tags.data(), 4097), bad);
    EXPECT_EQ(emv_authenticateTransaction(tags.data(), mostItems + 1), tooLong);
    EXPECT_EQ(sent(), Texts{});
    EXPECT_EQ(emv_authenticateTransaction(tags.data(), mostItems), 0);
    stopListening();
  }
}

TEST_F(EmvSteps, AuthenticateRepeatsWhatTheStartWasGiven) {
  connectSilent(NVK_DEVICE_VAQ2);
  EXPECT_EQ(emv_startTransaction(1, 0, 2, 0, 45, nullptr, 0, 0), 99);
  stopListening();
  EXPECT_EQ(authenticate(), 0);
  // The 45 seconds of the start return as 002D, though authenticate() is given no timeout here.
  EXPECT_EQ(lastSent(), "60-1100002D");
}

TEST_F(EmvSteps, CompleteSpeaksEachDialect) {
  // The order is fixed: the approval code in 8A, the eight bytes in 91, then the scripts and the
  // tags as they were given. That is 20 bytes, so reader 6 announces 21, or 1500, with the flag.
  const std::string answer = "8A02 3030 9108 0102030405060708 7101AA 9F4100";
  const struct {
    int reader;
    std::string answered;
    std::string unreached;
    int tooLong;
  } cases[] = {{7, "72460503 01", "72460503 00", 22},
               {6, "72460503 1500 01", "72460503 0400 00", 22},
               {23, "60-12 01", "60-12 00", 146},
               {20, "02-06 00", "02-06 01", 146}};
  for (const auto& [reader, answered, unreached, tooLong] : cases) {
    connectSilent(reader);
    for (const int commError : {0, 1}) {
      EXPECT_EQ(completeWith(commError, {"0102030405060708"}, {"7101AA"}, {"9F4100"}), 0);
      // Without an answer from the host only the caller's tags go out. Reader 20 reverses the
      // flag: 00 means answered and 01 unreached.
      EXPECT_EQ(lastSent(), squeezed(commError == 0 ? answered + answer : unreached + "9F4100"));
      stopListening();
    }
    // Four bytes of 8A, 1000 of scripts and 20 of tags make 1024 even before the flag.
    EXPECT_EQ(completeWith(0, {""}, {repeat("71", 1000)}, {repeat("AA", 20)}), tooLong);
    EXPECT_EQ(sent(), Texts{});
    expectIdle();
  }
}

TEST_F(EmvSteps, CompleteChecksTheHostsAnswerOnlyWhenThereIsOne) {
  connectSilent(NVK_DEVICE_TZ2140_USB);
  // Seventeen bytes, so that the lengths refused below still lie inside the array.
  const uint8_t data[17] = {};
  EXPECT_EQ(emv_completeTransaction(0, nullptr, 2, nullptr, 0, nullptr, 0, nullptr, 0), 5);
  EXPECT_EQ(emv_completeTransaction(0, data, 3, nullptr, 0, nullptr, 0, nullptr, 0), 5);
  EXPECT_EQ(emv_completeTransaction(0, data, 2, data, 7, nullptr, 0, nullptr, 0), 5);
  EXPECT_EQ(emv_completeTransaction(0, data, 2, data, 17, nullptr, 0, nullptr, 0), 5);
  // A null pointer is refused as soon as its length is not zero.
  EXPECT_EQ(emv_completeTransaction(0, data, 2, nullptr, 0, nullptr, 1, nullptr, 0), 5);
  EXPECT_EQ(emv_completeTransaction(1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 1), 5);
  // With a communication error the approval code, the 91 data and the scripts are ignored, bad
  // lengths included; the tags are still checked, as the call above shows.
  EXPECT_EQ(emv_completeTransaction(1, nullptr, 3, nullptr, 7, nullptr, 1, nullptr, 0), 0);
  EXPECT_EQ(sent(), Texts{"60-12 00"});
}

TEST_F(EmvSteps, AFailedStepLeavesNothingRunning) {
  const struct {
    int reader;
    Replies replies;
    int result;
  } cases[] = {{7, {nak(0x0E02)}, 0x0E02}, {7, {}, 10}, {17, {status(0x0B)}, 11}, {17, {}, 10}};
  for (const auto& [reader, replies, result] : cases) {
    connect(reader).on("", replies);
    EXPECT_EQ(authenticate(), result);
    // Getting the reader's own code again, not a busy one, shows that the failed authentication
    // let go.
    EXPECT_EQ(complete(), result);
    expectIdle();
  }
  for (const int type : {7, 6, 17, 20}) {
    connectSilent(type).failWrites();
    EXPECT_EQ(complete(), 10);
    expectIdle();
    failThreadCreation();
    EXPECT_EQ(complete(), 10);
    expectNoMoreOutcomes();
  }
}

TEST_F(EmvSteps, ReadersWithoutAStepSendNothing) {
  EMVTransactionData result{};
  const auto retrieve = [&] { return emv_retrieveTransactionResult(kApproval.data(), 2, &result); };
  // Elements in braces are evaluated left to right, so the steps run in the order written.
  EXPECT_EQ((std::array{authenticate(), complete(), emv_cancelTransaction(), retrieve()}),
            (std::array{147, 147, 147, 147}));
  connect(NVK_DEVICE_SOLVI);
  // The 0 of the first two steps does not mean that something listens: the reader is idle
  // afterwards.
  EXPECT_EQ((std::array{authenticate(), complete(), emv_cancelTransaction(), retrieve()}),
            (std::array{0, 0, 2, 10}));
  expectIdle();
  connect(NVK_DEVICE_BRAMWAY_III);
  EXPECT_EQ((std::array{authenticate(), complete(), emv_cancelTransaction(), retrieve()}),
            (std::array{23, 2, 2, 2}));
  expectIdle();
  connect(NVK_DEVICE_TZ9120);
  EXPECT_EQ(authenticate(), 11);
  EXPECT_EQ(sent(), Texts{});
}

// With isSignaturePIN set, complete sends 02-07 instead of 02-06. The first one goes unanswered
// and returns 10, yet the flag survives, so the retry sends 02-07 again and succeeds.
TEST_F(EmvSteps, ATz9120ContinuesAfterASignature) {
  connectSilent(NVK_DEVICE_TZ9120).once("02-07", {});
  isSignaturePIN = true;
  EXPECT_EQ(complete(), 10);
  expectIdle();
  EXPECT_EQ(complete(), 0);
  EXPECT_EQ(sent(), (Texts{"02-07 00", "02-07 00"}));
  EXPECT_TRUE(s_stopThread);
}

TEST_F(EmvSteps, ATz9120TakesTheApplicationsCompleteWhileTheThreadListens) {
  connectSilent(NVK_DEVICE_TZ9120).on("02-06", {chipResult(ChipDialect::kTz9120, 2)});
  // At every phase of the thread's pass, the result is delivered once and nothing lingers.
  for (Millis phase = 0ms; phase < 140ms; phase += 10ms) {
    EXPECT_EQ(startSale(), 0);
    sleepFor(phase);
    EXPECT_EQ(complete(), 0);
    EXPECT_EQ(nextCode(), 2);
    expectNoMoreOutcomes();
  }
  // With automatic completion on, the application's own complete is refused as busy.
  emv_setAutoCompleteTransaction(1);
  EXPECT_EQ(startSale(), 0);
  EXPECT_EQ(complete(), 150);
}

TEST_F(EmvSteps, CancelSpeaksEachDialect) {
  // Adds the trailing 01 for the VAQ2 and the TZ9120; the other commands here carry no such byte.
  cancelMode = true;
  const struct {
    ChipReader model;
    std::string command;
  } cases[] = {{kTindralChip, "724606"},
               {kHalvardChip, "7246060000"},
               {kTz2140Chip, "05-01"},
               {kVaq2Chip, "05-01 01"},
               {kTz9120Chip, "05-01 01"}};
  for (const auto& [model, command] : cases) {
    connectSilent(model.type);
    EXPECT_EQ(startSale(), model.runs);
    EXPECT_EQ(emv_cancelTransaction(), 0);
    EXPECT_EQ(sent().back(), command);
    // On these readers the cancel itself leads to a result, code 18; the others deliver none.
    if (model.dialect == ChipDialect::kUxa) {
      const std::optional<EmvDelivery> event = events<EmvDelivery>().poll();
      ASSERT_TRUE(event && event->result) << "it comes before the cancel returns";
      EXPECT_EQ(event->result->resultCode, 18);
    }
    expectNoMoreOutcomes();
  }
}

TEST_F(EmvSteps, AFailedCancelStillEndsTheTransactionSoon) {
  const struct {
    ChipReader model;
    Replies replies;
    int result;
  } cases[] = {{kHalvardChip, {nak(0x0E01)}, 0x0E01},
               {kHalvardChip, {}, 2},
               {kVaq2Chip, {status(0x0B)}, 11},
               {kVaq2Chip, {}, 10}};
  for (const auto& test : cases) {
    connectSilent(test.model.type);
    EXPECT_EQ(startSale(), test.model.runs);
    // Set only after the start, which has to succeed before the cancel can fail.
    reader().on("", test.replies);
    EXPECT_LT(durationOf([&] { EXPECT_EQ(emv_cancelTransaction(), test.result); }), 5s);
    expectNoMoreOutcomes();
  }
}

// Items are sorted by their length byte: 9F02 goes to plainTlv, while 5A with A1 goes to
// maskedTlv. There A1 becomes 81, the standard prefix for one length byte, so 5A A1 02 47CC turns
// into 5A 81 02 47CC.
TEST_F(EmvSteps, RetrievesTheItemsAskedFor) {
  const In tags{"9F02 5A"};
  const std::string items = "9F02 06 000000001234 5A A1 02 47CC";
  const std::string rewritten = "9F02 06 000000001234 5A 81 02 47CC";
  // The items take 14 bytes, or 0E00, and the length field itself raises the outer count to 16, or
  // 1000.
  const Reply halvardReply = ack("0000 00 00 1000 0E00" + items);
  const struct {
    int reader;
    Reply reply;
    std::string command;
    // Readers 7 and 6 leave rawBytes empty; 17 and 20 keep the leading C0, and 23 drops it.
    std::string raw;
  } cases[] = {{7, ack(items), "72460701 0300 9F025A", ""},
               {6, halvardReply, "72460701 0500 0300 9F025A", ""},
               {17, ok("C0" + items), "60-13 9F025A", "C0" + rewritten},
               {20, ok("C0" + items), "60-13 9F025A", "C0" + rewritten},
               {23, ok("C0" + items), "60-13 9F025A", rewritten}};
  for (const auto& [type, reply, command, raw] : cases) {
    connect(type).on("", {reply});
    EMVTransactionData result{};
    EXPECT_EQ(emv_retrieveTransactionResult(tags.data(), tags.length(), &result), 0);
    EXPECT_EQ(lastSent(), squeezed(command));
    EXPECT_EQ(hex(result.plainTlv, result.plainTlvLen), "9F0206000000001234");
    EXPECT_EQ(hex(result.maskedTlv, result.maskedTlvLen), "5A810247CC");
    EXPECT_EQ(hex(result.rawBytes, result.rawBytesLen), plain(raw));
  }
}

TEST_F(EmvSteps, RetrievalReportsWhatWentWrong) {
  const In tags{repeat("5A", 1019)};
  EMVTransactionData result{};
  connect(NVK_DEVICE_TINDRAL_II).on("", {nak(0x0E05)});
  EXPECT_EQ(emv_retrieveTransactionResult(tags.data(), 1, nullptr), 4);
  // Six bytes of command head leave room for 1018 of the 1024.
  EXPECT_EQ(emv_retrieveTransactionResult(tags.data(), 1019, &result), 22);
  EXPECT_EQ(sent(), Texts{});
  EXPECT_EQ(emv_retrieveTransactionResult(tags.data(), 1018, &result), 0x0E05);

  connect(NVK_DEVICE_VAQ2).on("", {status(0x60)});
  EXPECT_EQ(emv_retrieveTransactionResult(tags.data(), 1, &result), 0x60);
}

}  // namespace
}  // namespace nvk::test
