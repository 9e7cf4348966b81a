#include "support/bytes.h"
#include "tests/harness/sdk_test.h"

namespace nvk::test {
namespace {

Texts linesOf(int set, int language, int id) {
  const char* lines[2] = {};
  int count = 99;
  retrieveCTLSMessage(lowByte(set), language, lowByte(id), lines, &count);
  return {lines, lines + count};
}

TEST(Messages, EachCodeSelectsItsLanguage) {
  const struct {
    const char* code;
    const char* name;
    const char* approved;
  } cases[] = {
      {"fr", "FRANCAIS", "APPROUVÉ"},
      {"ES", "ESPANOL", "APROBADO"},
      {"En", "ENGLISH", "APPROVED"},
      {"sp", "ESPANOL", "APROBADO"},
      {"zh", "中文", "通过"},
      {"ef", "ENGLISH-FRENCH", "APPROVED APPROUVÉ "},
      {"pt", "PORTUGUESE", "APROVADO"},
      {"tr", "TURKISH", "ONAYLANDI"},
      {"ja", "JAPANESE", "処理が 完了しました"},
  };
  EXPECT_STREQ(getDisplayMessageByID(3), "APPROVED");
  for (const auto& [code, name, approved] : cases) {
    EXPECT_STREQ(getLanguageCode(code), name);
    EXPECT_STREQ(getDisplayMessageByID(3), approved);
  }
}

TEST(Messages, AnUnknownCodeMeansEnglishExceptWhenAskingForItsName) {
  EXPECT_STREQ(getDisplayMessage("ja", 35), "ようこそ");
  EXPECT_STREQ(getLanguageCode("de"), "(Unsupported)");
  EXPECT_STREQ(getDisplayMessageByID(35), "ようこそ");
  EXPECT_STREQ(getDisplayMessage("de", 35), "WELCOME");
  EXPECT_STREQ(getDisplayMessageByID(35), "WELCOME");

  for (const char* unknown : {"french", "", static_cast<const char*>(nullptr)}) {
    setLanguage("FR");
    EXPECT_STREQ(getDisplayMessageByID(35), "BIENVENUE");
    setLanguage(unknown);
    EXPECT_STREQ(getDisplayMessageByID(35), "WELCOME");
  }
}

TEST(Messages, EveryIdInUseHasATextInEveryLanguage) {
  for (int id = -1; id <= 134; ++id) {
    const bool inUse = inRange(id, 1, 39) || id == 48 || inRange(id, 64, 132);
    for (const std::string code : {"en", "fr", "es", "zh", "pt", "tr", "ja"}) {
      const bool expected = inUse && !(code == "tr" && id == 48);
      EXPECT_EQ(*getDisplayMessage(code.c_str(), id) != '\0', expected) << code << id;
    }
    const std::string both = getDisplayMessage("ef", id);
    if (inUse) {
      EXPECT_TRUE(both.size() > 2 && both.ends_with(' ')) << id;
    } else {
      EXPECT_EQ(both, inRange(id, 1, 132) ? "  " : "") << id;
    }
  }
}

TEST(Messages, ContactlessMessagesHaveOneLineOrTwo) {
  const struct {
    int set;
    int language;
    int id;
    Texts lines;
  } cases[] = {
      {0, 1, 1, {"Please Tap Or", "Swipe Card"}},
      {0, 3, 0, {"Bienvenue"}},
      {0, 5, 5, {"Card Failure", "Échec Carte"}},
      {0, 1, 46, {""}},
      {2, 0, 3, {"Transaction", "Completed"}},
      {2, 4, 27, {"Présentez", "carte SVP"}},
      {3, 1, 16, {"See Attendant"}},
      {3, 1, 76, {"Card Detect"}},
      {0, 1, 77, {}},
      {1, 1, 0, {}},
  };
  for (const auto& [set, language, id, lines] : cases) EXPECT_EQ(linesOf(set, language, id), lines);
}

TEST(Messages, SecondLinesStandWithTheirOwnFirst) {
  const std::vector<Texts> from33 = {
      {"Not", "Connected"},
      {"Available:"},
      {"Card Read OK", "Remove Card"},
      {"Present Card:"},
      {"Try Again"},
      {"Transaction", "Completed"},
      {"Please Use", "Other VISA Card"},
      {"International", "Card Only"},
      {"Please", "Sign Receipt"},
      {"Please", "Enter PIN"},
      {"Offline Amount"},
      {"Signature", "Required"},
  };
  for (int id = 33; const Texts& lines : from33) EXPECT_EQ(linesOf(0, 1, id++), lines);
}

}  // namespace
}  // namespace nvk::test
