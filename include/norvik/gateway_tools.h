/* The small routines behind the gateway requests, for a program that builds or reads its own. None
 * needs a reader. With a null pointer, or a length below 1, they do nothing and give 0. */
#ifndef NORVIK_GATEWAY_TOOLS_H
#define NORVIK_GATEWAY_TOOLS_H

#include <stddef.h>

#include "api.h"
#include "card_data.h"

NVK_BEGIN_DECLS

/** Frames up to 4,000 bytes as a swipe packet and returns its length, which is six more: 02, the
 * length, the data, their XOR and their sum, 03. Data that begin with 02 are copied as they are. */
NVK_API int makeCommand(const uint8_t* data, int length, uint8_t* out);

/** Writes that packet as a reader types it: in hexadecimal, but for the readable tracks. `out`
 * holds 2 * length + 13 characters. */
NVK_API void msrToKB(const uint8_t* data, int length, char* out);

/** Finds the first item with the tag, without looking into containers. Writes the whole item and
 * its value in hexadecimal, and returns the length of the first text. Each buffer holds
 * 2 * length + 1 characters. 0 when there is no such item. */
NVK_API int getTag(const uint8_t* tlv, int length, const uint8_t* tag, int tagLength, char* tlvText,
                   char* valueText);

/** Gives the first entry with the tag a new value and returns 1. Without one it returns 0, having
 * added an entry if the list has fewer than 100 and the item fits. */
NVK_API int TLV_UpdateValue(TLVEntry* list, int* count, const uint8_t* tag, int tagLength,
                            const uint8_t* value, int valueLength);

/** The Base64 text of the bytes and its length, or null. Release it with free(). */
NVK_API char* base64_encode(const uint8_t* data, size_t length, size_t* outLength);

/** `count`, or 0 when that is negative. */
NVK_API int bytes_added(int count);

/** Writes the bytes to the text log, while that is on. */
NVK_API void printfChar(const uint8_t* data, int count);

/** A number from `min` up to but without `max`, from the generator of the reference numbers. */
NVK_API int RangedRandDemo(int min, int max);

/** Copies what stands between the first <name> and the first </name>, or nothing. `out` holds 40
 * characters, so the value is cut after 39. */
NVK_API void getXMLValue(const char* text, const char* name, char* out);

/** Writes a text to a file in the form of a stored request. The password may be null. */
NVK_API void worldPayEncXML(const char* text, int length, const char* password, int passwordLength,
                            const char* path, int pathLength);

/** Reads it back, without a NUL. `size` becomes 0 when the file does not fit, and stays when it
 * cannot be read. */
NVK_API void worldPayDecXML(const char* password, int passwordLength, const char* path,
                            int pathLength, char* buffer, int* size);

/** An MSRCallback that does nothing. */
NVK_API void wpcallBackmsr(int event, CardData record);

NVK_END_DECLS

#endif
