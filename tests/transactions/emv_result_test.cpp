#include "transactions/card_data/emv_result.h"

#include <cstring>

#include "tests/transactions/card_fields.h"

namespace nvk::test {
namespace {

using namespace sim;

Fields fieldsOf(const EMVTransactionData& result) {
  FieldCollector found;
  found.card(result);
  found.number("code", result.resultCode);
  found.number("bit8", result.resultBit8);
  found.number("bit9", result.resultBit9);
  found.number("flagA", result.emvFlagA);
  found.number("flagB", result.emvFlagB);
  found.number("bit6", result.presenceBit6State);
  found.buffer("raw", result.rawBytes, result.rawBytesLen);
  found.buffer("plain", result.plainTlv, result.plainTlvLen);
  found.buffer("masked", result.maskedTlv, result.maskedTlvLen);
  found.buffer("encrypted", result.encryptedTlv, result.encryptedTlvLen);
  return found.fields;
}

struct Parsed {
  Parsed(int readerType, const std::string& frameText) {
    In frame{frameText};
    outcome = parseEmvResult(readerType, frame, record);
    EXPECT_EQ(record.marker, outcome ? 2 : 0);
  }

  Fields fields() const { return fieldsOf(record); }

  EMVTransactionData record{};
  std::optional<int> outcome;
};

std::string zrg(const std::string& data, uint8_t status = 0) {
  return sim::zrgFrame(0x60, status, data);
}

TEST(EmvResult, ItemsAreSortedAndLoseTheirMarks) {
  In items{"5AA10111 DFEE2502 0210 57C10122 FFE1820001 33 DFEE13C20001 44 56A20001 55 DFEE2601 83"};
  EMVTransactionData record{};
  std::memset(record.maskedTlv, 0xEE, sizeof record.maskedTlv);

  EXPECT_EQ(TLV_ParseTags(items.data(), items.length(), &record), 0x8301U);
  EXPECT_EQ(fieldsOf(record), (Fields{{"plain", plain("DFEE25020210 FFE182000133 DFEE260183")},
                                      {"masked", plain("5A810111 5682000155")},
                                      {"encrypted", plain("57810122 DFEE1382000144")},
                                      {"code", "16"},
                                      {"bit9", "1"},
                                      {"flagA", "1"},
                                      {"flagB", "1"},
                                      {"encryption", "1"}}));
  EXPECT_EQ(record.maskedTlv[record.maskedTlvLen], 0);
  EXPECT_EQ(hex(items).substr(0, 8), "5A810111");
}

TEST(EmvResult, ItemsThatCannotBeSizedOrStoredAreLeftOut) {
  const std::string word = "DFEE25020104";
  const std::string large = "50820FFB" + repeat("11", 4091);
  const struct {
    std::string items;
    uint32_t found;
    Fields fields;
  } cases[] = {
      {"500111 DF818201 0122" + word, 0, {{"plain", "500111"}}},
      {"500111 5A80" + word, 0, {{"plain", "500111"}}},
      {"500111 5AE10122" + word, 0, {{"plain", "500111"}}},
      {"500111 DFEE250201", 0, {{"plain", "500111"}}},
      {"DFEE250104 DFEE2600 5A", 0, {{"plain", "DFEE250104DFEE2600"}}},
      {"DFEE260102", 0x0200, {{"plain", "DFEE260102"}, {"flagB", "1"}}},
      {large + word, 1, {{"plain", large}, {"code", "4"}, {"bit8", "1"}}},
  };
  for (const auto& [text, found, fields] : cases) {
    In items{text};
    EMVTransactionData record{};
    EXPECT_EQ(TLV_ParseTags(items.data(), items.length(), &record), found) << text;
    EXPECT_EQ(fieldsOf(record), fields);
  }
}

TEST(EmvResult, TheOutcomeIsNamedOrDerived) {
  const struct {
    int type;
    std::string frame;
    std::optional<int> outcome;
  } cases[] = {
      {NVK_DEVICE_VAQ2, zrg("00 9F270180 DFEE25020210"), 0x10},
      {NVK_DEVICE_VAQ2, zrg("00 9F270180 FFEE0104 9F390107"), 9},
      {NVK_DEVICE_VAQ2, zrg("00 9F270180 9F390105"), 4},
      {NVK_DEVICE_VAQ2, zrg("00 9F270140 9F390107", 'Y'), 3},
      {NVK_DEVICE_VAQ2, zrg("00 5A05 09F2701800"), 3},
      {NVK_DEVICE_TZ9120, zrg("00 500111", 'Y'), 0x10},
      {NVK_DEVICE_TZ9120, zrg("00 500111", '0'), 4},
      {NVK_DEVICE_TZ9120, zrg("00 500111", 0x57), 0x57},
      {NVK_DEVICE_TESSOLY_HID, "06 0104 00 500111", 0x104},
      {NVK_DEVICE_TESSOLY_HID, "06 0010 00 DFEE25020104", 4},
      {NVK_DEVICE_VAQ2, zrg("00 5000"), std::nullopt},
      {NVK_DEVICE_VAQ2, zrg(repeat("00", 4001)), 3},
      {NVK_DEVICE_VAQ2, zrg(repeat("00", 4002)), std::nullopt},
      {NVK_DEVICE_TESSOLY_HID, "06 0007 00" + repeat("00", 4001), std::nullopt},
      {NVK_DEVICE_HALVARD_PRO, "06 0000 00 00 0000" + le(4001), std::nullopt},
  };
  for (const auto& [type, frame, outcome] : cases) {
    const Parsed parsed{type, frame};
    EXPECT_EQ(parsed.outcome, outcome) << frame;
    EXPECT_EQ(parsed.record.resultCode, outcome.value_or(0) & 0xFF) << frame;
  }
}

TEST(EmvResult, AnEncryptedTrackIsNeverTakenForAClearOne) {
  EXPECT_EQ(Parsed(NVK_DEVICE_VAQ2, zrg("03 FFEE12014B FFEE13C101E1 FFEE13A10111")).fields(),
            (Fields{{"raw", plain("03 FFEE12014B FFEE138101E1 FFEE13810111")},
                    {"plain", "FFEE12014B"},
                    {"masked", "FFEE13810111"},
                    {"encrypted", "FFEE138101E1"},
                    {"track1", "11"},
                    {"enc1", "E1"},
                    {"ksn", "4B"},
                    {"encryption", "1"},
                    {"flagB", "1"},
                    {"bit6", "-1"},
                    {"code", "3"}}));

  const Fields unmasked = Parsed(NVK_DEVICE_VAQ2, zrg("01 FFEE12014B FFEE14C101E2")).fields();
  EXPECT_FALSE(unmasked.contains("track2"));
  EXPECT_EQ(unmasked.at("enc2") + unmasked.at("ksn"), "E24B");
}

TEST(EmvResult, ASwipeInAZrgResultFillsTheCardFields) {
  const std::string hashes = repeat("A1", 20) + repeat("A2", 20) + repeat("A3", 20);
  const std::string swipe =
      plain("020000 81 00 010101 27 7C  11 22 33" + repeat("E3", 8) + repeat("5E", 8) + hashes);
  const std::string item = "DFEE23" + be(swipe.size() / 2, 1) + swipe;
  EXPECT_EQ(Parsed(NVK_DEVICE_TZ2140_USB, zrg("00" + item)).fields(),
            (Fields{{"raw", "00" + item},
                    {"plain", item},
                    {"code", "3"},
                    {"cardType", "1"},
                    {"chip", "1"},
                    {"bit6", "1"},
                    {"track1", "11"},
                    {"track2", "22"},
                    {"track3", "33"},
                    {"enc3", repeat("E3", 8)},
                    {"session", repeat("5E", 8)},
                    {"hash1", repeat("A1", 20)},
                    {"hash2", repeat("A2", 20)},
                    {"hash3", repeat("A3", 20)}}));
}

TEST(EmvResult, ATz9120PutsThreeFieldsBeforeItsFlags) {
  const Parsed parsed{NVK_DEVICE_TZ9120, zrg("00 02 2222 00  04 500111 9C0100", 0x23)};
  EXPECT_EQ(parsed.outcome, 0x23);
  EXPECT_EQ(parsed.fields().at("plain"), "5001119C0100");
  EXPECT_EQ(parsed.record.emvFlagB, 1);
}

TEST(EmvResult, UxaRepliesCarryItemsOrASwipe) {
  const std::string clear = plain("010000 010000 00 0000 11");
  const std::string enhanced = plain("80 09 010000 21 00 11");
  const std::string block = repeat("BB", 16);
  const struct {
    int type;
    std::string frame;
    Fields fields;
  } cases[] = {
      {NVK_DEVICE_TESSOLY_HID,
       "06 0200 00 500104",
       {{"plain", "500104"}, {"chip", "1"}, {"flagB", "1"}, {"bit9", "1"}}},
      {NVK_DEVICE_TESSOLY_HID,
       "06 0007 00" + clear,
       {{"code", "7"}, {"raw", clear}, {"track1", "11"}, {"encryption", "6"}, {"bit6", "-1"}}},
      {NVK_DEVICE_TINDRAL_II,
       "06 0011 01 00" + enhanced,
       {{"code", "17"}, {"raw", enhanced}, {"track1", "11"}, {"chip", "1"}, {"bit6", "1"}}},
      {NVK_DEVICE_HALVARD_PRO,
       "06 0007 01 00 0500 0300 500111 9C0100",
       {{"code", "7"}, {"plain", "500111"}}},
      {NVK_DEVICE_HALVARD_PRO,
       "06 0000 01 00 2300 0300 500111 10" + block + "00 0B" + repeat("CC", 11),
       {{"plain", "500111"}, {"extraEnc", block}, {"extraKsn", repeat("CC", 10)}}},
  };
  for (const auto& [type, frame, fields] : cases) {
    EXPECT_EQ(Parsed(type, frame).fields(), fields) << frame;
  }
}

}  // namespace
}  // namespace nvk::test
