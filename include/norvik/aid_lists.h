/* Reading the application lists that a reader returns. None of these functions needs a reader. */
#ifndef NORVIK_AID_LISTS_H
#define NORVIK_AID_LISTS_H

#include "api.h"

NVK_BEGIN_DECLS

/* ---- An AID list is a TLV stream with an item 9F06 for each application. One that breaks off
 * counts as empty. */

typedef enum AidFilter {
  AID_FILTER_NOT_CONTACT = 0,
  AID_FILTER_CONTACT = 1, /**< Those marked DFEE4F = 02. */
  AID_FILTER_ALL = 2
} AidFilter;

/** Prints each AID as a line of hexadecimal digits. */
NVK_API void printAIDs(const uint8_t* list, int listLen);

/** Writes each AID as upper-case hexadecimal digits and a NUL; the length counts the NULs too.
 * Returns 1, or 0 with the length unchanged for a bad argument or when they do not fit. */
NVK_API int getAidStrings(const uint8_t* list, int listLen, char* aids, int* aidsLen);

/** The same for the AIDs that pass an AidFilter, without those that are switched off (FFE6 or
 * DFEE2F = 80). The buffer must also be at least as long as the list. */
NVK_API int getAidStringsCheckContact(const uint8_t* list, int listLen, int contactFilter,
                                      char* aids, int* aidsLen);

/* ---- A configuration list has items of two tag bytes, one length byte and the value. The tag of
 * its first item opens each application's record. `aid` is upper-case hexadecimal text. */

/** Prints the items of the application's record, a line for each. The value is shown for the tags
 * 9F06, DF7C, FFE0 to FFE6 and FFE8 to FFEA. */
NVK_API void retrieveAIDTags(const uint8_t* list, int listLen, const char* aid);

/** Copies the items of the application's record, or none when it is not listed; a tag loses a
 * leading 00. Returns 0, 1 unless the buffer is longer than they are, or 2 for a bad argument or a
 * list that breaks off. */
NVK_API int getAIDTags(const uint8_t* list, int listLen, const char* aid, uint8_t* tags,
                       int* tagsLen);

NVK_END_DECLS

#endif
