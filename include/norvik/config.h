/* Reader settings that outlast a transaction. */
#ifndef NORVIK_CONFIG_H
#define NORVIK_CONFIG_H

#include "api.h"

NVK_BEGIN_DECLS

/** Writes nothing and returns 23 / 11. */
NVK_API int config_getVersion(char* version);

/** Sets how many milliseconds a command waits for its reply, at first 3000, for the current reader
 * and those opened later. Needs a connected reader. */
NVK_API int config_setCmdTimeOutDuration(int timeoutMs);

/* ---- Serial and model number ----
 * The text gets a closing NUL, which needs room but does not count in its length; the plain forms
 * need 64 characters. In RK9 pass-through it is the PIN pad's. 2 for a cut or unknown reply. */

/** Any reader. A ZRG reader's has 10 characters; when it has none, the result and the length are 0
 * and nothing is written. A Dulvex is sent nothing and gives 0 with a length of 0. */
NVK_API int config_getSerialNumber_Len(char* serial, int* serialLen);
NVK_API int config_getSerialNumber(char* serial);

/** UXA readers but the Dulvex, EJK and VAQ2 readers; 2 on others. A VAQ2 reader's is the first word
 * of its firmware version (10 when that has no blank). */
NVK_API int config_getModelNumber_Len(char* model, int* modelLen);
NVK_API int config_getModelNumber(char* model);

/* ---- The switches of Tessoly HID readers (types 1, 3, 5); 2 on others ---- */

/** Who drives the swipe LED and the chip-slot LED: 1 the reader's firmware, 0 the host. */
NVK_API int config_setLEDController(int swipeLed, int chipLed);
NVK_API int config_getLEDController(int* swipeLed, int* chipLed);

/** Who drives the beeper: 1 the reader's firmware, 0 the host. */
NVK_API int config_setBeeperController(int beeper);
NVK_API int config_getBeeperController(int* beeper);

/** Whether swipe data and chip data are encrypted: 1 or 0. */
NVK_API int config_setEncryptionControl(int swipe, int chip);
NVK_API int config_getEncryptionControl(int* swipe, int* chip);

/* ---- The configuration file ---- */

/** Brings a VAQ2 reader into the configuration that a file describes; examples/reader_config.json
 * shows every key. `count` must be 1 or more and is not used. Other readers give 4 / 5.
 *
 * The whole file is checked first. When it cannot be read, lacks a key, has a value that is not
 * hexadecimal or too long, or a key field whose digits are not exactly its width (a key's name 12,
 * hash_algorithm and encryption_algorithm 2, hash_value 40, exponent 8, modulus_length 4), the
 * console is told why, nothing is sent and the result is 10. Then the
 * reader's tables are emptied, except those that the file keeps, and each item is written and read
 * back, on the caller's thread. When the reader does not take an item of a table the run goes on,
 * and ends with 10. Refused removals and settings, and what reads back differently, are only
 * reported on the console.
 *
 * The file is searched, not parsed as JSON:
 *  - A key is followed by a colon, exactly one blank and its value. The keys of an entry keep their
 *    order. Data are hexadecimal text.
 *  - The keep_all_, bypass_ and Set_ flags are optional, and on only as "true" IN QUOTES. The two
 *    encryption switches are on only as true WITHOUT quotes.
 *  - A table that is kept may be left out; the last table must not be empty. Without "crl_data"
 *    the revocation list is emptied.
 *  - Set_9F1E puts the reader's serial number into the terminal data, and Set_DFED22 puts its
 *    serial number and kernel version there and into group 0.
 *  - In a contactless application, an item dfee2d01 is moved to the front, and an item dfee4c01 is
 *    left out of a second try; neither happens to an item in upper case.
 *  - An item has up to 2048 bytes; terminal data up to 1022 with the identity, revocation
 *    entries up to 1020, and a contact application up to 1020 with its AID. */
NVK_API int config_setConfigByJsonFile(const char* path, int count);

NVK_END_DECLS

#endif
