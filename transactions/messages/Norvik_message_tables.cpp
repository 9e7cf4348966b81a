// The exported tables. The texts are kept by message, so that no translation and no second line can
// slip to another id; these are their columns, taken at compile time.

#include "norvik/messages.h"
#include "support/bytes.h"
#include "transactions/messages/contactless_texts.h"
#include "transactions/messages/general_texts.h"

using namespace nvk;

namespace {

consteval const char* generalText(int id, general::Column column) {
  for (const general::Row& row : general::kRows) {
    if (row.id == id) return row.texts[column];
  }
  // An id that is not in use has two empty lines in the two-language table.
  const bool isInnerId = inRange(id, 1, NVK_MESSAGE_COUNT - 2);
  return column == general::kEF && isInnerId ? "  " : "";
}

}  // namespace

// A C array cannot be initialised from a function, so these spell out its elements:
// text(0, ...), text(1, ...) and so on.
#define IDS_2(text, id, ...) text(id, __VA_ARGS__), text((id) + 1, __VA_ARGS__)
#define IDS_4(text, id, ...) IDS_2(text, id, __VA_ARGS__), IDS_2(text, (id) + 2, __VA_ARGS__)
#define IDS_8(text, id, ...) IDS_4(text, id, __VA_ARGS__), IDS_4(text, (id) + 4, __VA_ARGS__)
#define IDS_16(text, id, ...) IDS_8(text, id, __VA_ARGS__), IDS_8(text, (id) + 8, __VA_ARGS__)
#define IDS_32(text, id, ...) IDS_16(text, id, __VA_ARGS__), IDS_16(text, (id) + 16, __VA_ARGS__)
#define IDS_64(text, id, ...) IDS_32(text, id, __VA_ARGS__), IDS_32(text, (id) + 32, __VA_ARGS__)

#define ALL_77(text, ...)                                                                     \
  {                                                                                           \
    IDS_64(text, 0, __VA_ARGS__), IDS_8(text, 64, __VA_ARGS__), IDS_4(text, 72, __VA_ARGS__), \
        text(76, __VA_ARGS__)                                                                 \
  }
#define ALL_134(text, ...)                                                                      \
  {                                                                                             \
    IDS_64(text, 0, __VA_ARGS__), IDS_64(text, 64, __VA_ARGS__), IDS_4(text, 128, __VA_ARGS__), \
        IDS_2(text, 132, __VA_ARGS__)                                                           \
  }
static_assert(NVK_CTLS_MESSAGE_COUNT == 77 && NVK_MESSAGE_COUNT == 134);

const char* const languageEN[] = ALL_134(generalText, general::kEN);
const char* const languageFR[] = ALL_134(generalText, general::kFR);
const char* const languageSP[] = ALL_134(generalText, general::kSP);
const char* const languageZH[] = ALL_134(generalText, general::kZH);
const char* const languageEF[] = ALL_134(generalText, general::kEF);
const char* const languagePT[] = ALL_134(generalText, general::kPT);
const char* const languageTQ[] = ALL_134(generalText, general::kTQ);
const char* const languageJP[] = ALL_134(generalText, general::kJP);

#define CTLS_LINE(id, language, set, line) contactless::kSet##set[id].language.line

// Defines, for (EN, 0): EN_S0_L1, EN_S0_L2, ctlsEN0_1 and ctlsEN0_2.
#define CTLS_TABLES(language, set)                                                       \
  const char* const language##_S##set##_L1[] = ALL_77(CTLS_LINE, language, set, first);  \
  const char* const language##_S##set##_L2[] = ALL_77(CTLS_LINE, language, set, second); \
  const char* const ctls##language##set##_1[] = ALL_77(CTLS_LINE, language, set, first); \
  const char* const ctls##language##set##_2[] = ALL_77(CTLS_LINE, language, set, second)

CTLS_TABLES(EN, 0);
CTLS_TABLES(FR, 0);
CTLS_TABLES(ENFR, 0);
CTLS_TABLES(EN, 2);
CTLS_TABLES(FR, 2);
CTLS_TABLES(ENFR, 2);
CTLS_TABLES(EN, 3);
CTLS_TABLES(FR, 3);
CTLS_TABLES(ENFR, 3);
