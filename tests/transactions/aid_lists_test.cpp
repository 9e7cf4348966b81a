#include <algorithm>

#include "tests/harness/sdk_test.h"

namespace nvk::test {
namespace {

using namespace sim;

/// The strings with commas for their NULs, or "refused" when the length was left alone too.
std::string stringsOf(int result, const Out& out) {
  if (result != 1) return out.length == std::ssize(out.room) ? "refused" : "length changed";
  std::string text = out.text();
  std::ranges::replace(text, '\0', ',');
  return text;
}

TEST(AidLists, EachAidNeedsRoomForItsDigitsAndNul) {
  const std::string two = "9F0607A0000000031010 FFE40101 9F0607A0000000041010";
  const struct {
    In list;
    int capacity;
    std::string strings;
  } cases[] = {
      {{two}, 30, "A0000000031010,A0000000041010,"},
      {{two}, 29, "refused"},
      {{two + "9F0607A0"}, 30, ""},
      {{""}, 30, "refused"},
  };
  for (const auto& [list, capacity, strings] : cases) {
    Out out{capacity};
    EXPECT_EQ(stringsOf(getAidStrings(list.data(), list.length(), out.chars(), &out.length), out),
              strings);
  }

  const In list{two};
  EXPECT_EQ(printedBy([&] { printAIDs(list.data(), list.length()); }),
            "A0000000031010\nA0000000041010\n");
}

TEST(AidLists, FiltersGoByTheItemsBehindEachAid) {
  const In list{
      "DFEE2D0100 9F0601A1 DFEE4F0102"
      "DFEE2D0100 9F0601A2"
      "DFEE2D0100 9F0601A3 FFE60180 DFEE4F0102"
      "DFEE2D0100 9F0601A4 DFEE2F0100 FFE60180 DFEE4F0101"
      "DFEE2D0100 9F0601A5 DFEE2F0180"};
  const auto filtered = [&](int filter, int capacity) {
    Out out{capacity};
    return stringsOf(
        getAidStringsCheckContact(list.data(), list.length(), filter, out.chars(), &out.length),
        out);
  };
  EXPECT_EQ(filtered(0, list.length()), "A2,A4,");
  EXPECT_EQ(filtered(1, list.length()), "A1,");
  EXPECT_EQ(filtered(2, list.length()), "A1,A2,A4,");
  EXPECT_EQ(filtered(3, list.length()), "refused");
  EXPECT_EQ(filtered(2, list.length() - 1), "refused");
}

TEST(AidLists, ARecordRunsFromOneOpeningTagToTheNext) {
  const std::string first = "FFE40100 9F0601A1 FFE70177 009C0109";
  const std::string last =
      plain("FFE40101 9F0601A2 DF7CC8" + repeat("11", 200) + repeat("FFE00122", 25));
  const struct {
    In list;
    const char* aid;
    int capacity;
    int result;
    std::string tags;
  } cases[] = {
      {{first + last}, "A1", 16, 0, plain("FFE40100 9F0601A1 FFE70177 9C0109")},
      {{first + last}, "A2", 400, 0, last},
      {{first + last}, "a1", 400, 0, ""},
      {{first + last}, "A1", 15, 1, repeat("EE", 15)},
      {{first + "FFE402 01"}, "A1", 16, 2, repeat("EE", 16)},
  };
  for (const auto& [list, aid, capacity, result, tags] : cases) {
    Out out{capacity};
    EXPECT_EQ(getAIDTags(list.data(), list.length(), aid, out.data(), &out.length), result);
    EXPECT_EQ(out.hex(), tags);
  }

  const In list{first + "FFE402 01"};
  EXPECT_EQ(printedBy([&] { retrieveAIDTags(list.data(), list.length(), "A1"); }),
            "FFE4: 00\n9F06: A1\nFFE7: Unknown Tag value: \n9C: Unknown Tag value: \n");
}

}  // namespace
}  // namespace nvk::test
