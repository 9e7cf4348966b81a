/* Hexadecimal text, packed decimal numbers and time. None needs a reader. */
#ifndef NORVIK_UTILS_H
#define NORVIK_UTILS_H

#include "api.h"

NVK_BEGIN_DECLS

struct tm;

/** The library's version text. */
NVK_API const char* SDK_Version(void);

/** Turns 2 * `count` digits of either case into `count` bytes. Returns 0, or 4 for a null pointer,
 * a negative count or a character that is no digit; nothing is written then. */
NVK_API int convertHexStringToBytes(const char* text, uint8_t* out, int count);

/** Write two upper-case digits for each byte and a NUL. Return 0, or 4 when there are no bytes or
 * the text does not fit. */
NVK_API int convertBytesToHexString(const uint8_t* data, int count, char* text, int* textLen);
NVK_API int convertBytesToHexStr(const uint8_t* data, int count, char* text, int* textLen);

/** 1 when the text is not empty and consists of hexadecimal digits, else 0. */
NVK_API int CheckCMD(const char* text);

/** Turns pairs of digits, or a single digit, into bytes. Returns their number, or -1 when a
 * character is no digit or they do not fit. A last odd digit is ignored. */
NVK_API int str2byte(const char* text, uint8_t* out, int capacity);

/** Turns tokens of one or two digits, separated by blanks or line feeds, into bytes. Returns their
 * number, or 0 when a token is bad or they do not fit. */
NVK_API int hexTouc(const char* text, uint8_t* out, int capacity);

/** The value of `count` hexadecimal digits, or -1. */
NVK_API uint32_t h2c(const char* text, int count);
NVK_API int64_t h2ui(const char* text, int count);

/** The value of one hexadecimal digit, or -1; and the digit of a value. */
NVK_API int char2num(char digit);
NVK_API char num2char(int value);

/** Removes every blank, in place. */
NVK_API void RemoveSpace(char* text);

/** Writes the decimal digits and a NUL (up to 11 characters); `length` gets their number with it.
 */
NVK_API void convertNumberToASCII(uint32_t value, char* out, int* length);

/** Writes the value as twelve packed decimal digits into six bytes. Returns 0, or 4. */
NVK_API int convertDecimalHex(uint32_t value, uint8_t* out);

/** The same for an amount with `exponent` decimal places; further places are cut off. Returns 4 for
 * an amount that is negative, not finite or too large. */
NVK_API int convertDoubleToBytes(int exponent, uint8_t* out, double amount);

/** -1 when the amount needs more than twelve digits with `exponent` decimal places, else 0. For an
 * exponent outside 0 to 8 the amount must be below 1000. */
NVK_API int checkExponent(int exponent, double amount);

NVK_API void mssleep(int milliseconds);

/** Milliseconds since 1970-01-01 UTC. */
NVK_API int64_t GetTime_current(void);

/** The time in UTC, in storage that the thread's next call overwrites. */
NVK_API struct tm* getCurrentTime(void);

/** Always 0. */
NVK_API int IsUbuntu(void);

/** Names the file for a reader's crash dump, at first "coreDump.txt", by up to 99 characters of
 * `name`; `length` is not used. Returns 0, or 4 for a missing or empty name. */
NVK_API int setCoreDumpLogFile(const char* name, int length);

/** Copies that name. Returns 0, 4, or 146 for a capacity below 100. */
NVK_API int getCoreDumpLogFile(char* dest, int capacity);

NVK_END_DECLS

#endif
