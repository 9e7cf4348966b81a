/* The texts behind the message ids that readers report, for showing a prompt on the application's
 * own screen. Every text is UTF-8, constant and never null; an id without one has the empty text.
 */
#ifndef NORVIK_MESSAGES_H
#define NORVIK_MESSAGES_H

#include "api.h"

NVK_BEGIN_DECLS

#define NVK_MESSAGE_COUNT 134
#define NVK_CTLS_MESSAGE_COUNT 77

/* ---- General messages. The language codes, in either case, are "en", "fr", "sp" or "es", "zh",
 * "ef" (English and French in one text), "pt", "tr" and "ja". Any other code means English, and so
 * does none. */

/** Sets the current language. */
NVK_API void setLanguage(const char* code);

/** Returns the name of the language and makes it current. For an unknown code it returns
 * "(Unsupported)" and changes nothing. */
NVK_API const char* getLanguageCode(const char* code);

/** Makes the language current and returns the message in it; the empty text for an unknown id. */
NVK_API const char* getDisplayMessage(const char* code, int id);

/** The message in the current language; the empty text for an unknown id. */
NVK_API const char* getDisplayMessageByID(int id);

/** The tables, by id. TQ is Turkish. */
NVK_API extern const char* const languageEN[NVK_MESSAGE_COUNT];
NVK_API extern const char* const languageFR[NVK_MESSAGE_COUNT];
NVK_API extern const char* const languageSP[NVK_MESSAGE_COUNT];
NVK_API extern const char* const languageZH[NVK_MESSAGE_COUNT];
NVK_API extern const char* const languageEF[NVK_MESSAGE_COUNT];
NVK_API extern const char* const languagePT[NVK_MESSAGE_COUNT];
NVK_API extern const char* const languageTQ[NVK_MESSAGE_COUNT];
NVK_API extern const char* const languageJP[NVK_MESSAGE_COUNT];

/* ---- Contactless messages, of one or two lines, in the sets 0, 2 and 3. */

/** Stores the lines of a message in `lines`, which has room for two, and their number in
 * `lineCount`: 0 for an unknown set or id. `language` is 3 for French, 5 for English and French,
 * and anything else for English. */
NVK_API void retrieveCTLSMessage(uint8_t set, int language, uint8_t id, const char** lines,
                                 int* lineCount);

/** The tables, by id, named for language, set and line. */
NVK_API extern const char* const EN_S0_L1[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const EN_S0_L2[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const FR_S0_L1[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const FR_S0_L2[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const ENFR_S0_L1[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const ENFR_S0_L2[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const EN_S2_L1[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const EN_S2_L2[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const FR_S2_L1[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const FR_S2_L2[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const ENFR_S2_L1[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const ENFR_S2_L2[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const EN_S3_L1[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const EN_S3_L2[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const FR_S3_L1[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const FR_S3_L2[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const ENFR_S3_L1[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const ENFR_S3_L2[NVK_CTLS_MESSAGE_COUNT];

/** The same tables under their other names. */
NVK_API extern const char* const ctlsEN0_1[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const ctlsEN0_2[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const ctlsFR0_1[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const ctlsFR0_2[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const ctlsENFR0_1[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const ctlsENFR0_2[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const ctlsEN2_1[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const ctlsEN2_2[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const ctlsFR2_1[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const ctlsFR2_2[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const ctlsENFR2_1[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const ctlsENFR2_2[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const ctlsEN3_1[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const ctlsEN3_2[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const ctlsFR3_1[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const ctlsFR3_2[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const ctlsENFR3_1[NVK_CTLS_MESSAGE_COUNT];
NVK_API extern const char* const ctlsENFR3_2[NVK_CTLS_MESSAGE_COUNT];

NVK_END_DECLS

#endif
