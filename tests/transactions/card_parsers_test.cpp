#include <cstring>

#include "support/worker.h"
#include "tests/harness/reader_test.h"
#include "tests/transactions/card_fields.h"

namespace nvk::test {
namespace {

using namespace sim;
using CardParsers = ReaderTest;

std::unique_ptr<CardData> clearedRecord() {
  auto card = std::make_unique<CardData>();
  resetMSRData(card.get());
  return card;
}

std::unique_ptr<CardData> parsedBy(auto parser, const In& data) {
  auto card = clearedRecord();
  parser(data.data(), data.length(), card.get());
  return card;
}

/// Every field but `rawBytes`.
Fields fieldsOf(const CardData& card) {
  FieldCollector found;
  found.card(card);
  found.number("status1", card.track1Status);
  found.number("status2", card.track2Status);
  found.number("status3", card.track3Status);
  found.number("application", card.applicationType);
  found.number("encrypted", card.isEncrypted);
  found.number("bit6", card.presenceBit6State, -1);
  found.number("extraFlag", card.extraBlockFlag);
  found.buffer("extra", card.extraBlock, card.extraBlockLen);
  found.buffer("serial", card.serialNumber, card.serialNumberLen);
  found.buffer("optional", card.optionalBytes, card.optionalBytesLen);
  found.buffer("tlv", card.tlvData, card.tlvDataLen);
  found.buffer("msr", card.msrRecord, card.msrRecordLen);
  found.list("plainTags", card.plainTags, card.plainTagCount);
  found.list("maskedTags", card.maskedTags, card.maskedTagCount);
  found.list("encryptedTags", card.encryptedTags, card.encryptedTagCount);
  return found.fields;
}

std::string rawOf(const CardData& card) { return hex(card.rawBytes, card.rawBytesLen); }

struct Case {
  const char* name;
  std::string data;
  Fields fields;
};

void expectCases(auto parser, std::initializer_list<Case> cases) {
  for (const auto& [name, data, fields] : cases) {
    EXPECT_EQ(fieldsOf(*parsedBy(parser, {data})), fields) << name;
  }
}

// Each field of a swipe is a run of a byte of its own, so that a shift by one shows.
std::string enc1(size_t size) { return repeat("E1", size); }
std::string enc2(size_t size) { return repeat("E2", size); }
std::string enc3(size_t size) { return repeat("E3", size); }
std::string hashed(const char* byte, size_t size = 20) { return repeat(byte, size); }
std::string ksn(size_t size = 10) { return repeat("4B", size); }
const std::string kSession = repeat("5E", 8);
const std::string kSerial = repeat("53", 10);
const std::string kBeyond = repeat("FF", 40);

TEST_F(CardParsers, ResettingLeavesNothingOfAnEarlierCard) {
  const auto card = std::make_unique<CardData>();
  std::memset(card.get(), 0x5A, sizeof(CardData));
  resetMSRData(card.get());
  EXPECT_EQ(std::exchange(card->presenceBit6State, 0), -1);
  const std::span all{reinterpret_cast<const uint8_t*>(card.get()), sizeof(CardData)};
  EXPECT_EQ(std::ranges::count(all, 0), std::ssize(all));
}

TEST_F(CardParsers, AReadersStreamIsSortedByItsLengthBytes) {
  const auto split = [](const uint8_t* data, int length, CardData* card) {
    std::memset(card->plainTags, 0xEE, 3 * sizeof(TLVEntry));
    card->plainTagCount = card->maskedTagCount = card->encryptedTagCount = 3;
    processTLV(data, length, card->plainTags, &card->plainTagCount, card->maskedTags,
               &card->maskedTagCount, card->encryptedTags, &card->encryptedTagCount);
  };
  expectCases(split,
              {
                  {"marks",
                   "01 8101 11  02 A101 22  03 E101 33  04 C101 44  05 D20001 55  06 B3000001 66",
                   {{"plainTags", "01=11"},
                    {"maskedTags", "02=22 03=33 06=66"},
                    {"encryptedTags", "04=44 05=55"}}},
                  {"padding, C2, an empty item",
                   "0000 C20111 9C00 00 9F020122 00",
                   {{"plainTags", "9F02=22"}}},
                  {"templates",
                   "E1 06 5A0111 500122  FFEE01 03 5A0133",
                   {{"plainTags", "5A=11 50=22 FFEE01=5A0133"}}},
                  {"long tags",
                   "DFFFE1 01 11  DF8182838405 01 22",
                   {{"plainTags", "DFFFE1=11 DF8182838405=22"}}},
                  {"a length byte that is the length",
                   "5A 80" + repeat("11", 128),
                   {{"plainTags", "5A=" + repeat("11", 128)}}},
                  {"a full list",
                   "010111 020122 030133 040144 05A10155",
                   {{"plainTags", "01=11 02=22 03=33"}, {"maskedTags", "05=55"}}},
                  {"too large for an entry",
                   "DF" + repeat("81", 9) + "01 01 11  5A 821001" + repeat("22", 4097) + "500133",
                   {{"plainTags", "50=33"}}},
                  {"a value that breaks off", "500111 5A0322", {{"plainTags", "50=11"}}},
                  {"a template that breaks off", "500111 E104 5A0122", {{"plainTags", "50=11"}}},
              });
}

TEST_F(CardParsers, EnhancedSwipeRecords) {
  expectCases(
      parseMSRData,
      {
          {"every field",
           "81 3F 010209 A7 FF  11 2222" + repeat("33", 9) + enc1(8) + enc2(8) + enc3(16) +
               kSession + hashed("A1") + hashed("A2") + hashed("A3") + kSerial + ksn() + kBeyond,
           {{"cardType", "1"},
            {"status1", "1"},
            {"status2", "1"},
            {"status3", "1"},
            {"chip", "1"},
            {"bit6", "1"},
            {"track1", "11"},
            {"track2", "2222"},
            {"track3", repeat("33", 9)},
            {"enc1", enc1(8)},
            {"enc2", enc2(8)},
            {"enc3", enc3(16)},
            {"session", kSession},
            {"hash1", hashed("A1")},
            {"hash2", hashed("A2")},
            {"hash3", hashed("A3")},
            {"serial", kSerial},
            {"ksn", ksn()}}},
          {"AES; tracks that are not decoded, not present, not included",
           "80 2E 010101 53 82" + enc2(16) + ksn(),
           {{"status2", "1"},
            {"status3", "1"},
            {"encryption", "1"},
            {"bit6", "0"},
            {"enc2", enc2(16)},
            {"ksn", ksn()}}},
          {"a card type that ignores those bits",
           "C0 00 010001 40 00  11 33",
           {{"cardType", "16"}, {"bit6", "0"}, {"track1", "11"}, {"track3", "33"}}},
          {"the cipher of fixed size",
           "80 40 050000 50 89  01 03" + enc1(344) + kSession + hashed("A1", 32) + ksn(11) +
               kBeyond,
           {{"optional", "03"},
            {"encryption", "2"},
            {"bit6", "0"},
            {"enc1", enc1(344)},
            {"session", kSession},
            {"hash1", hashed("A1", 32)},
            {"ksn", ksn(11)}}},
          {"a named cipher, longer tracks, an extra block",
           "80 40 070000 50 81  02 6E00" + enc1(16) + ksn(8) + "0300 BBBBBB" + repeat("CC", 10) +
               kBeyond,
           {{"optional", "6E00"},
            {"encryption", "5"},
            {"bit6", "0"},
            {"enc1", enc1(16)},
            {"ksn", ksn(8)},
            {"extraEnc", "BBBBBB"},
            {"extraKsn", repeat("CC", 10)}}},
          {"a count of 32 is the first byte of the track",
           "80 49 020000 41 08  2011" + hashed("A1", 32) + kBeyond,
           {{"status1", "1"}, {"bit6", "0"}, {"track1", "2011"}, {"hash1", hashed("A1", 32)}}},
          {"breaks off in a track",
           "80 00 090000 40 81" + enc1(5),
           {{"bit6", "0"}, {"enc1", enc1(5)}}},
          {"breaks off in the KSN", "80 00 000000 40 80" + ksn(9), {{"bit6", "0"}}},
          {"breaks off in the header", "81 3F 0102", {}},
      });
}

TEST_F(CardParsers, ClearSwipeRecords) {
  expectCases(parseMSRData, {
                                {"three tracks",
                                 "06 018102 020101 81 0000  1111 0D 22 33",
                                 {{"status1", "1"},
                                  {"status2", "129"},
                                  {"status3", "2"},
                                  {"cardType", "129"},
                                  {"track1", "1111"},
                                  {"track2", "22"},
                                  {"track3", "33"}}},
                                {"0D is skipped only after a track",
                                 "06 000000 000201 00 0000  0D22 0D 33",
                                 {{"track2", "0D22"}, {"track3", "33"}}},
                            });
}

TEST_F(CardParsers, AnOverlongSwipeRecordIsRefused) {
  EXPECT_EQ(parsedBy(parseMSRData, {repeat("80", 2048)})->rawBytesLen, 2048);
  EXPECT_EQ(
      printedBy([] { EXPECT_EQ(parsedBy(parseMSRData, {repeat("80", 2049)})->rawBytesLen, 0); }),
      "Insufficient Buffer Size for parsing MSR data\n");
}

TEST_F(CardParsers, Format1SwipeRecords) {
  connect(NVK_DEVICE_HALVARD_PRO);
  expectCases(
      parseEnhancedMSRData,
      {
          {"tracks go by their presence bit, lengths always count",
           "020000 85 07 020100 A2 91  22" + enc1(8) + hashed("A2") + kSerial + ksn() + kBeyond,
           {{"cardType", "5"},
            {"chip", "1"},
            {"bit6", "1"},
            {"track1", "0000"},
            {"track2", "22"},
            {"enc1", enc1(8)},
            {"hash2", hashed("A2")},
            {"serial", kSerial},
            {"ksn", ksn()}}},
          {"one optional byte lengthens clear track 2",
           "020000 80 40 000700 42 82  01 40" + repeat("22", 15) + enc2(8) + ksn() + kBeyond,
           {{"optional", "40"},
            {"bit6", "0"},
            {"track2", repeat("22", 15)},
            {"enc2", enc2(8)},
            {"ksn", ksn()}}},
          {"more of them shorten the KSN; there is no extra block",
           "020000 80 40 000000 40 80  20" + repeat("60", 32) + ksn(8) + kBeyond,
           {{"optional", repeat("60", 32)}, {"bit6", "0"}, {"ksn", ksn(8)}}},
          {"an unlisted cipher",
           "020000 80 40 000001 54 07  01 12  33" + enc1(256) + enc2(256) + enc3(8) + kBeyond,
           {{"optional", "12"},
            {"bit6", "0"},
            {"track3", "33"},
            {"enc1", enc1(256)},
            {"enc2", enc2(256)},
            {"enc3", enc3(8)}}},
      });
}

TEST_F(CardParsers, ATessolyFramesItsSwipeRecords) {
  connect(NVK_DEVICE_TESSOLY_HID);
  expectCases(parseEMVFormat1,
              {
                  {"enhanced",
                   "020000  80 09 010000 41 00 11  000003",
                   {{"status1", "1"}, {"bit6", "0"}, {"track1", "11"}}},
                  {"clear",
                   "020000  06 010000 010000 00 0000 110D  000003",
                   {{"status1", "1"}, {"encryption", "6"}, {"track1", "11"}, {"msr", "110D"}}},
                  {"masked",
                   "020000  06 810000 010000 00 0000 11  000003",
                   {{"status1", "129"}, {"track1", "11"}, {"msr", "11"}}},
                  {"clear, without text", "020000  06 010000 000000 00 0000  000003", {}},
              });
  EXPECT_EQ(rawOf(*parsedBy(parseEnhancedMSRData, {"020000 8009010000410011 000003"})),
            "8009010000410011");
}

const std::string kSwipe = plain("020000 80 00 000100 42 00 22");

TEST_F(CardParsers, OtherReadersTellTheLayoutByTheFirstByte) {
  connect(NVK_DEVICE_GRAVIK2_HID);
  expectCases(
      parseEnhancedMSRData,
      {
          {"a swipe result",
           "00 DFEE25020011 DFEE230B" + kSwipe,
           {{"plainTags", "DFEE25=0011 DFEE23=" + kSwipe},
            {"msr", kSwipe},
            {"tlv", "DFEE25020011"},
            {"bit6", "0"},
            {"track2", "22"}}},
          {"another result", "00 DFEE25020010 DFEE230B" + kSwipe, {}},
          {"items",
           "01 FFEE13C101E1 5A0111",
           {{"plainTags", "5A=11"}, {"encryptedTags", "FFEE13=E1"}}},
          {"fixed",
           "600000 90 40 010101 B7 E1  11 0D 22 33" + enc1(16) + kSession + hashed("A3") + kSerial +
               ksn() + kBeyond,
           {{"cardType", "15"},
            {"encryption", "1"},
            {"track1", "11"},
            {"track2", "22"},
            {"track3", "33"},
            {"enc1", enc1(16)},
            {"session", kSession},
            {"hash3", hashed("A3")},
            {"serial", kSerial},
            {"ksn", ksn()}}},
          {"fixed, without track 1", "600000 80 00 000100 02 00  0D 22", {{"track2", "22"}}},
          {"unknown", "7F 5A0111", {}},
      });
}

TEST_F(CardParsers, ZrgReadersSendFlagsAndItems) {
  connect(NVK_DEVICE_VAQ2);
  expectCases(
      parseEnhancedMSRData,
      {
          {"encrypted",
           "03 FFEE120A" + ksn() + "FFEE13A10199 FFEE130111 FFEE14A10122 FFEE13C101E1 FFEE14C101E2",
           {{"encrypted", "1"},
            {"encryption", "1"},
            {"track1", "11"},
            {"track2", "22"},
            {"enc1", "E1"},
            {"enc2", "E2"},
            {"ksn", ksn()},
            {"plainTags", "FFEE12=" + ksn() + " FFEE13=11"},
            {"maskedTags", "FFEE13=99 FFEE14=22"},
            {"encryptedTags", "FFEE13=E1 FFEE14=E2"}}},
          {"no KSN without a readable track",
           "07 FFEE12014B FFEE13C101E1",
           {{"encrypted", "1"},
            {"enc1", "E1"},
            {"plainTags", "FFEE12=4B"},
            {"encryptedTags", "FFEE13=E1"}}},
          {"a swipe record",
           "00 9F39810190 DFEE230B" + kSwipe + "5AA10155 500141",
           {{"plainTags", "9F39=90 DFEE23=" + kSwipe + " 50=41"},
            {"maskedTags", "5A=55"},
            {"msr", kSwipe},
            {"tlv", "9F390190500141"},
            {"bit6", "0"},
            {"track2", "22"}}},
          {"no swipe record", "02 9F390107", {{"encryption", "1"}}},
      });

  const In overlong{"01 FFEE1220" + ksn(32) + "FFEE130111" + repeat("00", 5000)};
  const auto card = parsedBy(parseEnhancedMSRData, overlong);
  EXPECT_EQ(card->ksnLen, 11);
  EXPECT_EQ(rawOf(*card), hex(overlong.data(), 4096));

  connect(NVK_DEVICE_TZ9120);
  expectCases(parseEnhancedMSRData, {
                                        {"tags of its own",
                                         "01 FFEE130199 DFEF12014B DFEF18A10122 DFEF17C101E1",
                                         {{"encrypted", "1"},
                                          {"track2", "22"},
                                          {"enc1", "E1"},
                                          {"ksn", "4B"},
                                          {"plainTags", "FFEE13=99 DFEF12=4B"},
                                          {"maskedTags", "DFEF18=22"},
                                          {"encryptedTags", "DFEF17=E1"}}},
                                    });
}

TEST_F(CardParsers, ContactlessBurstFrames) {
  const std::string track1 = repeat("31", 32);
  const auto recognised = [](const uint8_t* data, int length, CardData* card) {
    EXPECT_EQ(processCTLSData(data, length, card), 1) << hex(data, length);
    EXPECT_EQ(rawOf(*card), hex(data, length));
  };
  expectCases(
      recognised,
      {
          {"items",
           "0100 11 23 FFEE12014B FFEE14C101E2 5A 0111",
           {{"application", "17"},
            {"encrypted", "1"},
            {"encryption", "1"},
            {"enc2", "E2"},
            {"plainTags", "FFEE12=4B"},
            {"encryptedTags", "FFEE14=E2"}}},
          {"text",
           "0100 05" + ascii(";4=25126") + "CCCC",
           {{"application", "5"},
            {"encrypted", "1"},
            {"chip", "1"},
            {"track2", ascii(";4=25126")}}},
          {"clear text, ended by NUL",
           "0100 0C" + ascii("%B4?;4=2512") + "00 32 CCCC",
           {{"application", "12"}, {"track1", ascii("%B4?")}, {"track2", ascii(";4=2512")}}},
          {"counted tracks",
           "0300 10 0000 20" + track1 + "06" + ascii("=25122") + "01 FF02 BBBB 9C0100 CCCC",
           {{"encrypted", "1"},
            {"chip", "1"},
            {"track1", track1},
            {"track2", ascii("=25122")},
            {"extraFlag", "1"},
            {"extra", "BBBB"},
            {"tlv", "9C0100"}}},
          {"no extra block",
           "0300 0C 0000 20" + track1 + "00 02 9C0100 CCCC",
           {{"application", "12"}, {"track1", track1}, {"extraFlag", "2"}, {"tlv", "9C0100"}}},
      });

  const std::string refused[] = {
      "0100 05" + ascii("%B4?") + "3B3B",       "0100 05 1F 3B CCCC",
      "0300 05 0000 1F" + track1 + "0000 CCCC", "0300 05 0000 20" + track1 + "00 01 0003 BBBB CCCC",
      "0100 05" + repeat("3B", 4094),
  };
  for (const std::string& text : refused) {
    const In frame{text};
    const auto card = clearedRecord();
    EXPECT_EQ(processCTLSData(frame.data(), frame.length(), card.get()), 0);
    EXPECT_EQ(rawOf(*card), hex(frame).substr(0, 2 * 4096));
    EXPECT_EQ(card->track1Len + card->track2Len, 0);
  }
  EXPECT_EQ(parsedBy(processCTLSData, {"0100 05 3B CCCC"})->rawBytesLen, 0);
}

TEST_F(CardParsers, CardTypesByCode) {
  std::string known;
  for (int code = 0; code <= 0xFF; ++code) {
    if (const int type = getCardType(lowByte(code)))
      known += be(code, 1) + "=" + std::to_string(type) + " ";
  }
  EXPECT_EQ(known,
            "81=1 83=3 84=4 85=5 86=6 87=7 90=15 91=8 92=9 93=10 94=11 95=12 96=13 97=14 C0=16 ");
}

TEST_F(CardParsers, TheSwipeThreadDeliversItsCopy) {
  connect(NVK_DEVICE_VAQ2);
  s_pMSRp_f.set(record<CardData>);
  const In swipe{"00 DFEE230B" + kSwipe};
  void* copy = std::memcpy(std::malloc(swipe.size()), swipe.data(), swipe.size());
  _msrLen = swipe.length();
  ASSERT_EQ(startWorker([copy] { threadProcessMSRData(copy); }), 0);

  const auto [event, card] = deliveries<CardData>().next();
  EXPECT_EQ(event, CARD_EVENT_DATA);
  EXPECT_EQ(fieldsOf(*card).at("track2"), "22");
}

TEST_F(CardParsers, GetDataReducesAFrameOrItsReportsToTheData) {
  const std::string data = repeat("1122334455", 12);
  const std::string frame = sim::zrgFrame(0xC7, 0, data);
  const std::pair<std::string, std::string> cases[] = {
      {frame, data},
      {"02" + frame.substr(0, 126) + "04" + frame.substr(126) + "0000", data},
      {frame.substr(0, 32), "1122"},
      {frame.substr(0, 26), ""},
  };
  for (const auto& [read, expected] : cases) {
    In buffer{read};
    int length = buffer.length();
    getData(buffer.data(), &length);
    EXPECT_EQ(length * 2, lengthOf(expected));
    EXPECT_EQ(hex(buffer), expected + std::string(read.size() - expected.size(), '0'));
  }
}

TEST_F(CardParsers, AHalvardsIdentityIsItsSecondItem) {
  const struct {
    std::string items;
    int capacity;
    std::string buffer;
    int capacityAfter;
  } cases[] = {
      {"0100 58  0200 4142 FF", 3, "414200", 3},
      {"0100 58  0200 4142", 2, "EEEE", -1},
      {"0100 58  0200 41", 3, "EEEEEE", -1},
      {"0100 58", 3, "EEEEEE", 3},
  };
  for (const auto& [items, capacity, buffer, capacityAfter] : cases) {
    const In reply{"06 0000000000" + items};
    Out out{capacity};
    processHalvardGUID(reply.data(), reply.length(), out.chars(), &out.length);
    EXPECT_EQ(hex(out.room), buffer) << items;
    EXPECT_EQ(out.length, capacityAfter) << items;
  }
}

TEST_F(CardParsers, PrintDataShowsTextOrDigits) {
  const In data{"4A 6B"};
  const std::string printed = printedBy([&] {
    printData(data.data(), 2, 1);
    printData(data.data(), 2, 0);
    printData(data.data(), 0, 0);
  });
  EXPECT_EQ(printed, "Jk\n4A6B\nNo data\n");
}

}  // namespace
}  // namespace nvk::test
