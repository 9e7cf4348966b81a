#include <cstring>

#include "support/hex.h"
#include "tests/harness/sdk_test.h"
#include "tests/transactions/entry_texts.h"
#include "transactions/tlv/items.h"

namespace nvk::test {
namespace {

using namespace sim;

/// What TLV_getTags makes of a stream, in a list that was full of other bytes.
struct List {
  explicit List(const In& stream, int capacity = 100) : entries(capacity), count(capacity) {
    std::memset(entries.data(), 0xEE, entries.size() * sizeof(TLVEntry));
    TLV_getTags(stream.data(), stream.length(), entries.data(), &count);
  }

  Texts texts() const { return entryTexts(entries.data(), count); }

  std::vector<TLVEntry> entries;
  int count;
};

TEST(Tlv, TagsEndByTheEmvRuleOrAsTheReadersOwn) {
  const struct {
    In stream;
    std::string tag;
  } cases[] = {
      {{"9C 01"}, "9C"},
      {{"9F02 06"}, "9F02"},
      {{"FFEE12 0A"}, "FFEE12"},
      {{"FFE1 01"}, "FFE1"},
      {{"FFEA 01"}, "FFEA"},
      {{"FFEB01 01"}, "FFEB01"},
      {{"FFF0 01"}, "FFF0"},
      {{"DFE101 01"}, "DFE101"},
      {{"DFFFE101"}, "DFFFE101"},
      {{"DF818283 01"}, "DF818283"},
      {{"DFEE"}, ""},
      {{""}, ""},
  };
  for (const auto& [stream, expected] : cases) {
    uint8_t tag[4];
    uint8_t tagLen = 0xEE;
    const uint8_t* next = TLV_GetTag(stream.data(), stream.length(), tag, &tagLen);
    EXPECT_EQ(hex(tag, tagLen), expected) << hex(stream);
    EXPECT_EQ(next - stream.data(), tagLen) << hex(stream);
  }
}

TEST(Tlv, TheLowNibbleDecidesTheFormOfALength) {
  const struct {
    In field;
    uint32_t length;
    int consumed;
  } cases[] = {
      {{"7F 00"}, 127, 1},      {{"81 C8"}, 200, 2}, {{"82 0100"}, 256, 3},  {{"A1 10"}, 16, 2},
      {{"C3 0102 03"}, 258, 3}, {{"80 01"}, 0, 0},   {{"82 01"}, 0xFFFF, 2}, {{""}, 0, 0},
  };
  for (const auto& [field, expected, consumed] : cases) {
    uint32_t length = 99;
    EXPECT_EQ(TLV_GetLength(field.data(), field.length(), &length) - field.data(), consumed);
    EXPECT_EQ(length, expected) << hex(field);
  }
}

TEST(Tlv, ABrokenStreamCountsAsEmptyButKeepsItsWholeItems) {
  const struct {
    std::string tail;
    int count;
    Texts entries;
  } cases[] = {
      {"9C00 5AA1021234", 3, {"9F02=0100", "9C=", "5A=1234"}},
      {"00", 2, {"9F02=0100", "00="}},
      {"5A 03 1234", 0, {"9F02=0100"}},
      {"5A 82 00", 0, {"9F02=0100"}},
      {"DFEE", 0, {"9F02=0100"}},
      {"5A 821001" + repeat("11", 4097) + "9C00", 3, {"9F02=0100"}},
  };
  for (const auto& [tail, count, entries] : cases) {
    const In stream{"9F02 02 0100" + tail};
    EXPECT_EQ(TLV_getCount(stream.data(), stream.length()), count) << tail;
    EXPECT_EQ(List{stream}.texts(), entries);
  }
}

TEST(Tlv, TooManyItemsGiveNone) {
  EXPECT_EQ((List{{repeat("9C0100", 3)}, 3}.count), 3);
  EXPECT_EQ((List{{repeat("9C0100", 4)}, 3}.count), 0);
}

TEST(Tlv, AnItemKnowsItsPlaceInTheStream) {
  const In stream{"5A 02 9F02  9F02 8102 0100  9F02 00"};
  const TlvItem item = findTlv(stream, "9F02"_hex).value();
  EXPECT_EQ(hex(item.whole), "9F0281020100");
  EXPECT_EQ(item.offset, 4U);
  EXPECT_EQ(item.valueOffset(), 8U);
  EXPECT_FALSE(findTlv(stream, "9F"_hex));
}

TEST(Tlv, EntriesAreWrittenWithTheShortestLengthUntilTheRoomEnds) {
  const std::string head = "507F" + repeat("11", 127) + "5A8180" + repeat("22", 128) + "DFEE23";
  const std::string whole = head + "820100" + repeat("33", 256);
  const List list{{whole}};
  const int size = lengthOf(whole) / 2;

  const std::pair<int, std::string> cases[] = {
      {size + 1, whole}, {size, head + "820100"}, {size - 256, head}, {1, ""}};
  for (const auto& [capacity, expected] : cases) {
    Out out{capacity};
    TLV_generateTLVData(list.entries.data(), list.count, out.data(), &out.length);
    EXPECT_EQ(out.hex(), expected) << capacity;
    EXPECT_EQ(out.room.back(), 0);
  }

  Out exact{size};
  uint32_t written = 99;
  convertTagArray(list.entries.data(), list.count, exact.data(), &written);
  EXPECT_EQ(hex(exact.data(), static_cast<int>(written)), whole);
}

TEST(Tlv, FindingNeedsTheWholeTagAndRoomForTheValue) {
  const List list{{"9F02 02 0100  9F02 01 05"}};
  const auto find = [&](const In& tag, int capacity) {
    Out out{capacity};
    const int found = TLV_findTag(list.entries.data(), list.count, tag.data(), tag.length(),
                                  out.data(), &out.length);
    return (found == 1 ? out.hex() : "none") + " in " + hex(out.room);
  };
  EXPECT_EQ(find({"9F02"}, 3), "0100 in 010000");
  EXPECT_EQ(find({"9F0200"}, 3), "none in 000000");
  EXPECT_EQ(find({"9F02"}, 1), "none in 00");
}

TEST(Tlv, ChangingAndRemovingLeaveNoOldBytes) {
  List list{{"5A 03 123456  9C 01 00  5A 01 77"}};
  TLVEntry* entries = list.entries.data();
  const In pan{"5A"};
  const In tooLong{repeat("00", 4097)};

  EXPECT_EQ(TLV_changeValue(entries, 3, pan.data(), 1, tooLong.data(), tooLong.length()), 0);
  EXPECT_EQ(TLV_changeValue(entries, 3, pan.data(), 1, entries[0].value + 2, 1), 1);
  EXPECT_EQ(list.texts(), (Texts{"5A=56", "9C=00", "5A=77"}));

  EXPECT_EQ(TLV_removeTag(entries, &list.count, pan.data(), 1), 1);
  EXPECT_EQ(list.texts(), (Texts{"9C=00", "5A=77"}));
  EXPECT_EQ(TLV_removeTag(entries, &list.count, pan.data(), 1), 1);
  EXPECT_EQ(TLV_removeTag(entries, &list.count, pan.data(), 1), 0);
  EXPECT_EQ(list.count, 1);
  EXPECT_EQ(entryTexts(entries, 3), (Texts{"9C=00", "=", "="}));
}

}  // namespace
}  // namespace nvk::test
