/* BER-TLV items. None of these functions needs a reader or allocates.
 *
 * Tags follow the EMV rule and have up to four bytes, except that the readers' own tags FFE0 to
 * FFEA and FFF0 to FFFF have two. A length is one byte below 80, else 81 and one byte or 82 and
 * two. Readers mark a masked value with A1 or A2 and an encrypted one with C1 or C2 instead. */
#ifndef NORVIK_TLV_H
#define NORVIK_TLV_H

#include "api.h"

NVK_BEGIN_DECLS

/** One item. A list is an array of these with a separate count. Unused bytes are zero. */
typedef struct TLVEntry {
  int32_t tagLen;
  uint8_t tag[10];
  int32_t valueLen;
  uint8_t value[4096];
} TLVEntry;

/** 1 when this byte ends a tag after FF (E0 to EA, F0 to FF), else 0. */
NVK_API int isAIDTag(uint8_t second);

/** Copies the tag at `position`, up to four bytes, and returns the position behind it. A tag that
 * is cut short has length 0 and does not move the position. */
NVK_API const uint8_t* TLV_GetTag(const uint8_t* position, int remaining, uint8_t* tag,
                                  uint8_t* tagLen);

/** Reads the length field at `position` and returns the position behind it. Only the low nibble of
 * a first byte from 80 up counts; when that is 0 the length is 0 and the position stays. A field
 * that is cut short gives the end of the data and a length that runs past it. */
NVK_API const uint8_t* TLV_GetLength(const uint8_t* position, int remaining, uint32_t* length);

/** The number of items; 0 when one of them runs past the end. */
NVK_API int TLV_getCount(const uint8_t* data, int length);

/** Parses the items, up to the first that is cut short or has more than 4,096 bytes. `count` is the
 * list's capacity going in, and the number of items coming out: 0 when they are too many. */
NVK_API void TLV_getTags(const uint8_t* data, int length, TLVEntry* entries, int* count);

/** Writes the entries as a stream, into a buffer that must be at least one byte longer than that.
 * In a shorter one the stream breaks off before the first tag, length or value that does not fit.
 */
NVK_API void TLV_generateTLVData(const TLVEntry* entries, int count, uint8_t* out, int* outLen);

/** The same into a buffer that the caller knows to be large enough: each entry takes its tag, its
 * value and up to three bytes more. `outLen` is only written. */
NVK_API void convertTagArray(const TLVEntry* entries, int count, uint8_t* out, uint32_t* outLen);

/** Copies the value of the first entry with the tag into the buffer, which is zeroed first.
 * Returns 1, or 0 when there is no such entry or its value does not fit. */
NVK_API int TLV_findTag(const TLVEntry* entries, int count, const uint8_t* tag, int tagLen,
                        uint8_t* value, int* valueLen);

/** Gives the first entry with the tag a new value of up to 4,096 bytes. Returns 1, or 0 when there
 * is no such entry or the value is too long. */
NVK_API int TLV_changeValue(TLVEntry* entries, int count, const uint8_t* tag, int tagLen,
                            const uint8_t* value, int valueLen);

/** Removes the first entry with the tag and closes the gap. Returns 1, or 0 when there is none. */
NVK_API int TLV_removeTag(TLVEntry* entries, int* count, const uint8_t* tag, int tagLen);

NVK_END_DECLS

#endif
