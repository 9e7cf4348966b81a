#include <atomic>

#include "norvik/messages.h"
#include "support/bytes.h"

using namespace nvk;

namespace {

using Table = const char* const*;

struct Language {
  std::string_view code;
  const char* name;
  Table texts;
};

constexpr Language kLanguages[] = {
    {"en", "ENGLISH", languageEN},    {"fr", "FRANCAIS", languageFR},
    {"sp", "ESPANOL", languageSP},    {"es", "ESPANOL", languageSP},
    {"zh", "中文", languageZH},       {"ef", "ENGLISH-FRENCH", languageEF},
    {"pt", "PORTUGUESE", languagePT}, {"tr", "TURKISH", languageTQ},
    {"ja", "JAPANESE", languageJP},
};

/// The table of the current language.
std::atomic<Table> terminalLanguage{languageEN};

const Language* findLanguage(std::string_view code) {
  const auto lowerCase = [](char letter) {
    return inRange(letter, 'A', 'Z') ? letter - 'A' + 'a' : letter;
  };
  for (const Language& language : kLanguages) {
    if (std::ranges::equal(code, language.code, {}, lowerCase)) return &language;
  }
  return nullptr;
}

Table selectLanguage(std::string_view code) {
  const Language* language = findLanguage(code);
  return terminalLanguage = language != nullptr ? language->texts : languageEN;
}

const char* textIn(Table texts, int id) {
  return inRange(id, 0, NVK_MESSAGE_COUNT - 1) ? texts[id] : "";
}

struct LineTables {
  Table first;
  Table second;
};

struct MessageSet {
  int number;
  LineTables english;
  LineTables french;
  LineTables both;

  const LineTables& in(int language) const {
    constexpr int kFrench = 3;
    constexpr int kEnglishAndFrench = 5;
    if (language == kFrench) return french;
    return language == kEnglishAndFrench ? both : english;
  }
};

constexpr MessageSet kMessageSets[] = {
    {0, {EN_S0_L1, EN_S0_L2}, {FR_S0_L1, FR_S0_L2}, {ENFR_S0_L1, ENFR_S0_L2}},
    {2, {EN_S2_L1, EN_S2_L2}, {FR_S2_L1, FR_S2_L2}, {ENFR_S2_L1, ENFR_S2_L2}},
    {3, {EN_S3_L1, EN_S3_L2}, {FR_S3_L1, FR_S3_L2}, {ENFR_S3_L1, ENFR_S3_L2}},
};

}  // namespace

void setLanguage(const char* code) { selectLanguage(textOf(code)); }

const char* getLanguageCode(const char* code) {
  const Language* language = findLanguage(textOf(code));
  if (language == nullptr) return "(Unsupported)";
  terminalLanguage = language->texts;
  return language->name;
}

const char* getDisplayMessage(const char* code, int id) {
  return textIn(selectLanguage(textOf(code)), id);
}

const char* getDisplayMessageByID(int id) { return textIn(terminalLanguage, id); }

void retrieveCTLSMessage(uint8_t set, int language, uint8_t id, const char** lines,
                         int* lineCount) {
  if (lineCount == nullptr) return;
  *lineCount = 0;
  const MessageSet* found = std::ranges::find(kMessageSets, set, &MessageSet::number);
  if (lines == nullptr || found == std::end(kMessageSets) || id >= NVK_CTLS_MESSAGE_COUNT) return;

  const auto& [first, second] = found->in(language);
  lines[(*lineCount)++] = first[id];
  if (*second[id] != '\0') lines[(*lineCount)++] = second[id];
}
