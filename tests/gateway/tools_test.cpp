#include "tests/gateway/gateway_test.h"

namespace nvk::test {
namespace {

using namespace sim;

TEST(GatewayTools, ASwipeIsFramedOnceAndTypedWithItsTracksReadable) {
  Out packet;
  packet.length = makeCommand(In{"010203"}.data(), 3, packet.data());
  EXPECT_EQ(packet.hex(), plain("02 0300 010203 00 06 03"));
  EXPECT_EQ(makeCommand(nullptr, 3, packet.data()), 0);

  for (const auto& [framed, typed] : std::map<std::string, std::string>{
           {"02 0000 80 00 010203 05 00 41 424344 FF", "02000080000102030500ABCDFF"},
           {"02 0000 80 40 010000 01 00 02 EEEE 41 FF", "0200008040010000010002EEEEAFF"},
           {"02 0000 C0 00 090101 00 00 4142 FF", "020000C0000901010000ABFF"},
           {"02 0000 80 00 FFFFFF 07 00 41", "0200008000FFFFFF0700A"},
           {"02 00", "0200"}}) {
    const In swipe{framed};
    Out text{2 * swipe.length() + 13};
    msrToKB(swipe.data(), swipe.length(), text.chars());
    EXPECT_EQ(text.chars(), typed);
  }
}

TEST(GatewayTools, ItemsAreFoundAtTheTopLevelAndUpdatedInAList) {
  const In items{"FF8105 03 5A0111  9F02 06 000000001000  50 00"};
  Out whole;
  Out value;
  const auto find = [&](const In& tag) {
    return getTag(items.data(), items.length(), tag.data(), tag.length(), whole.chars(),
                  value.chars());
  };
  EXPECT_EQ(find({"9F02"}), 18);
  EXPECT_STREQ(whole.chars(), "9F0206000000001000");
  EXPECT_STREQ(value.chars(), "000000001000");
  EXPECT_EQ(find({"50"}), 4);
  EXPECT_EQ(find({"5A"}), 0);

  std::vector<TLVEntry> list(100);
  int count = 0;
  for (uint8_t tag = 0; tag <= 100; ++tag) {
    EXPECT_EQ(TLV_UpdateValue(list.data(), &count, &tag, 1, items.data(), 3), 0);
  }
  EXPECT_EQ(count, 100);
  EXPECT_EQ(TLV_UpdateValue(list.data(), &count, In{"05"}.data(), 1, In{"AA"}.data(), 1), 1);
  EXPECT_EQ(hex(list[5].value, 3), "AA0000");
}

TEST(GatewayTools, Base64HasTheStandardAlphabetAndPadding) {
  for (const auto& [data, expected] : std::map<std::string, std::string>{{"", ""},
                                                                         {"66", "Zg=="},
                                                                         {"666F", "Zm8="},
                                                                         {"666F6F62", "Zm9vYg=="},
                                                                         {"FBFFFE", "+//+"}}) {
    const In input{data};
    size_t length = 0;
    char* const text = base64_encode(input.data(), input.size(), &length);
    EXPECT_EQ(std::string(text, length), expected);
    std::free(text);
  }
}

TEST(GatewayTools, AnXmlValueLiesBetweenItsFirstTags) {
  for (const auto& [text, expected] : std::map<std::string, std::string>{
           {"<a>1</a><a>2</a>", "1"},
           {"</a><a>1</a>", ""},
           {"<a>1", ""},
           {"<a>" + std::string(50, 'x') + "</a>", std::string(39, 'x')}}) {
    Out value{40};
    getXMLValue(text.c_str(), "a", value.chars());
    EXPECT_EQ(value.chars(), expected);
  }
}

TEST(GatewayTools, AScrambledFileIsReadBackWholeOrNotAtAll) {
  worldPayEncXML("abca", 4, "ab", 2, "file", 4);
  EXPECT_EQ(ascii(contentOf("file")), "00000203");

  Out text{4};
  worldPayDecXML("ab", 2, "file", 4, text.chars(), &text.length);
  EXPECT_EQ(text.text(), "abca");
  Out small{3};
  EXPECT_EQ(printedBy([&] { worldPayDecXML("ab", 2, "file", 4, small.chars(), &small.length); }),
            "Not Enough Buffer to Read the XML file\n");
  EXPECT_EQ(small.length, 0);
}

}  // namespace
}  // namespace nvk::test
