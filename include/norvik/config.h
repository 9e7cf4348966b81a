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
 * need 64 characters. In RK9 pass-through it is the PIN pad's. 2 when the reply holds no text. */

/** Any reader. A ZRG reader's has 10 characters; when it has none, the result and the length are 0
 * and nothing is written. A Dulvex is sent nothing and gives 0 without a text. */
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

NVK_END_DECLS

#endif
