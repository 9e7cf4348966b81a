/*
 * Checks how the card data that a reader returns are rearranged into the fields and requests of
 * the two gateways, and which answer code results. The reader's output is written as hexadecimal
 * TLV items, a sale is run on it, and the record, the request or the answer is compared with the
 * expected text. Chips go through insertChip() and taps through tap(), mostly in request-only
 * mode, where the callback receives the request itself. The record `data` keeps its contents from
 * one sale to the next within a test, which several tests use to show that nothing of an earlier
 * card remains.
 */
#include "gateway/card/encodings.h"
#include "simulator/chip_card.h"
#include "tests/gateway/gateway_test.h"

namespace nvk::test {
namespace {

using namespace sim;

class Packaging : public GatewayTest {
 protected:
  /// The WorldPay request of a chip whose reader hands over these items.
  Answer insertChip(const Replies& result) {
    playChipCard(reader(), ChipDialect::kZrg);
    // 60-13 is the command that asks for the chip's tags, so this reply decides what the sale has
    // to package.
    reader().on("60-13", result);
    return run(kRequestOnly);
  }

  static std::string base64Of(const std::string& hexText) {
    return gateway::toBase64(unhex(hexText));
  }

  /// What WorldNet is sent of a tap.
  std::string rawDataOf(const std::string& output) {
    tap(output);
    const std::string request = requestFor(kWorldNet);
    // The searched text is 12 characters long, so this is the index of the value's first digit.
    // The value is hexadecimal and holds no quotation mark, so the next one ends it.
    const size_t start = request.find("\"rawData\": \"") + 12;
    return request.substr(start, request.find('"', start) - start);
  }
};

TEST_F(Packaging, AChipHasEveryTagInItsPlace) {
  reader().on("09-03", {ok("0000 02" + ascii("V1"))});
  // Fills the field through index 4198, so that the check of that index below shows the old text
  // wiped right to the end and not merely cut off by a NUL.
  put(data.MagneprintData, std::string(4199, 'x'));
  insertChip(
      {ok("00 9F26 02 0102  5A A102 47CC  5A C102 E1E2  57 C102 E3E4  DFEE12 02 ABCD"
          "9F6E 00  DFEE25 02 0002  4F 01 A0")});

  EXPECT_EQ(
      sent().at(3),
      "60-13 " + plain("DFEE25 DFEE26 DFEE12 4F 50 DFEF5D 57 DFEF5B 5A 82 84 87 8A 95 9A 9B 9C"
                       "5F24 5F2A 5F30 5F34 9F02 9F03 9F06 9F07 9F08 9F09 9F11 9F0D 9F0E 9F0F"
                       "9F12 9F1A 9F1E 9F21 9F33 9F34 9F35 9F36 9F37 9F38 9F39 9F3C 9F40 9F41"
                       "9F53 9F6E 9F7C 5F20 5F28 5F2D 5F56 DFEE23 FFEE01 9F26 9F27 9F10"
                       "DFEF4C DFEF4D DFEF57 FFEE12"));
  // Each tag asked for appears in the order of the request, with length 00 if the chip lacks it.
  // An item that comes in two forms is split: 5A A1 02 47CC goes to DFEF5B and 5A C1 02 E1E2 stays
  // in 5A, both with the length written as 81 02. DFEF57 is 5631, the "V1" of the firmware reply.
  EXPECT_EQ(data.MagneprintData,
            plain("DFEE25020203 DFEE26022000 FFEE1200 DFEE1202ABCD 4F01A0 5000 DFEF5D00 578102E3E4"
                  "DFEF5B810247CC 5A8102E1E2 8200 8400 8700 8A00 9500 9A00 9B00 9C00 5F2400 5F2A00"
                  "5F3000 5F3400 9F0200 9F0300 9F0600 9F0700 9F0800 9F0900 9F1100 9F0D00 9F0E00"
                  "9F0F00 9F1200 9F1A00 9F1E00 9F2100 9F3300 9F3400 9F3500 9F3600 9F3700 9F3800"
                  "9F3900 9F3C00 9F4000 9F4100 9F5300 9F6E00 9F7C00 5F2000 5F2800 5F2D00 5F5600"
                  "DFEE2300 FFEE0100 9F26020102 9F2700 9F1000 DFEF4C00 DFEF4D00 DFEF57025631"));
  EXPECT_EQ(data.MagneprintData[4198], 0);
  EXPECT_EQ(data.CardInputCode, 6);
}

TEST_F(Packaging, AChipThatCannotBeReadIsNotReplacedByTheCardBefore) {
  put(data.MagneprintData, "THE CARD BEFORE");
  const Answer answer = insertChip({status(0x0A)});
  EXPECT_EQ(answer.code, 10);
  EXPECT_FALSE(answer.has("THE CARD BEFORE"));
  expectCallbacksBack();

  // This reply is used up by the first 60-13, and the next one gets the good data. Above, every
  // attempt failed, which ended the sale with 10.
  reader().once("60-13", {status(0x0A)});
  EXPECT_TRUE(insertChip({ok("00" + item("DFEE23", kSwipe))}).has('>' + kTypedSwipe + '<'))
      << "at the second attempt";
}

TEST_F(Packaging, ATapHasItsContainersOpenedAndOnlyTheTagsThatItBrings) {
  put(data.MagneprintData, "THE CARD BEFORE");
  tap("01 9F26 01 11  DF8115 01 22  FFEE12 02 ABCD  DFEE12 02 FFFF  9F6E 01 33" +
      item("FF8105", "50 01 41  5A A102 47CC  57 A102 47DD  57 C102 E1E2  9F26 01 44") +
      item("FF8106", "9F42 01 55  5A C102 E3E4  9F99 01 66") + kPaymentMark);
  requestFor(kWorldPay);
  // The 9F26 in the container, 44, wins over the 11 outside it, and 9F99 is left out. Unlike a
  // chip's, absent tags get no empty entry, and split items have a plain length: DFEF5B 02 47CC.
  EXPECT_EQ(data.EMVData, base64Of("DFEE2601C1 DFEE1202ABCD 500141 DFEF5D0247DD 5702E1E2"
                                   "DFEF5B0247CC 5A02E3E4 9F6E0133 9F6E0133 9F420155 9F260144"
                                   "DFEF4D02C0DE DF81150122"));
  EXPECT_STREQ(data.EMVDataKeySerialNumber, "ABCD");
  EXPECT_STREQ(data.EncryptedEMVData, "E1E2");
  EXPECT_STREQ(data.MagneprintData, "");

  // Without an FFEE12, DFEE12 supplies the key serial number; above, ABCD from FFEE12 took
  // precedence over its FFFF.
  tap("01 DFEE12 02 FFFF" + kPaymentMark);
  requestFor(kWorldPay);
  EXPECT_STREQ(data.EMVDataKeySerialNumber, "FFFF");
  EXPECT_STREQ(data.EncryptedEMVData, "") << "nothing of the card before";
}

TEST_F(Packaging, CardDataThatDoNotFitEndTheTransactionWithoutARequest) {
  server(kWorldPay);
  // The track is 3B 00 3F, a NUL between ';' and '?', which would end the text in a char field
  // after its first character.
  const std::string nulInTrack = "80 17 000300 02 00 3B003F A1B2";
  for (const std::string& items :
       {item("DFEE23", kSwipe + repeat("00", 2100)), item("DFEE23", nulInTrack),
        item("9F10", repeat("11", 2100)), item("FFEE12", repeat("11", 50))}) {
    tap("01" + items + kPaymentMark);
    EXPECT_EQ(run().code, 10);
    expectCallbacksBack();
  }
  EXPECT_EQ(callsTo(kWorldPay), Texts{});

  // The longest text that fits has 4,198 characters.
  tap("01" + item("9F10", repeat("11", 2099 - 16)) + kPaymentMark);
  // Beside the 2,083 bytes of 9F10 there are 16 more: 5 for DFEE26 01 C1, 5 for 9F10 with its
  // length 82 0823, and 6 for DFEF4D 02 C0DE. That makes 2,099 bytes, or 4,198 digits.
  EXPECT_TRUE(run().isApproval());
}

TEST_F(Packaging, TheReadersOutputIsEditedAtTagsOnly) {
  const std::string serial = "08 3132333435363738";
  // These values contain the bytes of the tags to be edited, in 9F10 shifted by half a byte, so a
  // plain text search would change them.
  const std::string decoys =
      "9F26 0B FFF208 FFEE0800 FFEE0600  9F10 0C 0FFF2080 0FFEE080 0FFEE060  FFEE12 04 FFEE0600";
  const std::string loyalty = "FFEE08 03 9F0100";

  EXPECT_EQ(rawDataOf("01" + decoys + kPaymentMark), plain("01" + decoys + kPaymentMark));
  EXPECT_EQ(rawDataOf("01" + decoys + "00" + loyalty + "FFF2" + serial + kPaymentMark),
            plain("01" + decoys + "00 9F1E" + serial + kPaymentMark));
  EXPECT_EQ(rawDataOf("01 E1 0E FF8106 0B FFF2" + serial + kPaymentMark),
            plain("01 E1 0E FF8106 0B 9F1E" + serial + kPaymentMark));
  // Just the first FFF2 with eight bytes becomes 9F1E; the two-byte one before it and the second
  // serial number stay.
  EXPECT_EQ(rawDataOf("01 FFF2 02 0102 FFF2" + serial + "FFF2" + serial + kPaymentMark),
            plain("01 FFF2 02 0102 9F1E" + serial + "FFF2" + serial + kPaymentMark));
  EXPECT_EQ(rawDataOf("01 FFEE06 82 0100" + repeat("00", 256) + kPaymentMark),
            plain("01" + kPaymentMark));
  // The length 7F promises 127 bytes and two follow; the incomplete item is removed up to the end.
  EXPECT_EQ(rawDataOf("01" + kPaymentMark + "FFEE08 7F 0102"), plain("01" + kPaymentMark));

  tap("01" + decoys + kPaymentMark);
  EXPECT_FALSE(run(kRequestOnly).has("^")) << "no loyalty data";
}

TEST_F(Packaging, LoyaltyDataFollowTheAnswerAndChooseItsCode) {
  const std::string second = "FFEE06 07 9F220401020304";
  for (const auto& [loyalty, code] :
       std::vector<std::pair<std::string, int>>{{"FFEE08 03 9F0100", 0xA9},
                                                {"FFEE08 08 FFEE1F04206A8202", 0},
                                                {"FFEE08 08 FFEE1F0400000001", 0xAA},
                                                {"FFEE08 08 DFEE020400000001", 0xAA},
                                                {second, 0xAA},
                                                {"FFEE06 03 9F0100", 0xA9},
                                                {"FFEE08 03 9F0100" + second, 0xA9}}) {
    server(kWorldPay).answer("<answer>");
    tap("01" + loyalty + kPaymentMark);
    // The loyalty item stood before the payment mark in the output but comes after it here, behind
    // the "^" that separates it from the gateway's answer.
    EXPECT_EQ(run(), (Answer{code, "<answer>^" + plain("01" + kPaymentMark + loyalty)}));
  }
  // The same values count elsewhere: 206A8202 is loyalty data in FFEE1F but not in DFEE02.
  for (const char* none : {"FFEE08 08 DFEE0204206A8202", "FFEE08 08 FFEE1F0400000007"}) {
    server(kWorldPay).answer("<answer>");
    tap("01" + kPaymentMark + none);
    EXPECT_EQ(run(), (Answer{0, "<answer>"}));
  }
}

TEST_F(Packaging, AReadWithoutAPaymentCardMakesNoRequest) {
  struct Case {
    uint8_t status;
    std::string output;
    int code;
  };
  const std::string error = "FFEE1F 04 00000001";
  const std::string longLoyalty = item("FFEE08", repeat("11", 32));
  // With status 0A, an error item or loyalty data alone gives 10, and the two together give 0x57.
  // A 9F02 between them brings back 10, and the short FFEE08 with DFEE02 reaches 0x57 only with
  // the 95 item in front.
  const std::vector<Case> cases{
      {0x00, "01 FFEE0E 02 E005" + kPaymentMark, 0xA8},
      {0x57, "01" + longLoyalty, 0x57},
      {0x0A, "", 10},
      {0x0A, "01" + error, 10},
      {0x0A, "01" + longLoyalty, 10},
      {0x0A, "01" + error + longLoyalty, 0x57},
      {0x0A, "01 DFEE1F 01 00" + longLoyalty, 0x57},
      {0x0A, "01" + error + "9F02 01 00" + longLoyalty, 10},
      {0x0A, "01" + error + item("FFEE08", error + repeat("11", 32)), 10},
      {0x0A, "01" + error + item("FFEE08", "DFEE02 01 00"), 10},
      {0x0A, "01 95 05 0000000000" + error + item("FFEE08", "DFEE02 01 00"), 0x57},
      {0x0A, "01" + error + item("FFEE06", "9F01 00"), 0x57},
      {0x0A, "01" + error + item("FFEE06", "DF02 00"), 10}};
  for (const Case& each : cases) {
    SCOPED_TRACE(&each - cases.data());
    tap(each.output, each.status);
    Answer expected{each.code, std::nullopt};
    // Only 0x57 carries a text, the whole output behind "^"; the other codes come with null.
    if (each.code == 0x57) expected.text = '^' + plain(each.output);
    EXPECT_EQ(run(), expected);
    // These failures are answered through the sale's callback, so the application's own must hear
    // nothing.
    EXPECT_EQ(delivered(), Texts{});
    expectCallbacksBack();
  }
}

}  // namespace
}  // namespace nvk::test
