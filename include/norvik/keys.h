/* A reader's keys and security state.
 *
 * On a reader that it does not serve an operation returns 2 unless it names another code. A reply
 * that is too short for what it should hold gives 2 as well (device_getHalvardProKSN: 10). */
#ifndef NORVIK_KEYS_H
#define NORVIK_KEYS_H

#include "api.h"

NVK_BEGIN_DECLS

/** What the commands of TTK readers give on other UXA and EJK readers. */
#define NVK_NOT_APPLICABLE 4095

#define NVK_KSN_SIZE 10

/** 1 when the current reader is a TTK reader (types 5, 18), else 0. */
NVK_API int device_isTTK(void);

/** 1 when the current reader is an SRED reader (types 3, 5, 14, 31), else 0. */
NVK_API int device_isSRED(void);

/** The key status. Tessoly HID (1, 3, 5), Tindral II, RK7 and RK9 readers and the PIN pad behind a
 * VAQ2 reader answer in the new format (`*newFormat` 1: the TTK reader) or the old (0). VAQ2 and
 * Gravik 2 readers answer with a block of their own and leave `newFormat`, which may be null. */
NVK_API int device_getKeyStatus(int* newFormat, uint8_t* status, int* statusLen);

/** The old format: 6 bytes from Tessoly HID and Tindral II readers, 9 from an RK7, an RK9 and the
 * PIN pad behind a VAQ2 reader in RK9 pass-through. */
NVK_API int device_getKeyStatus_old(uint8_t* status, int* statusLen);

/** The new format, from Tessoly HID, Tindral II, RK7 and RK9 readers: a count (2 bytes, low first)
 * and for each key its type, its slot (2 bytes, low first) and its status. */
NVK_API int device_getKeyStatus_new(uint8_t* status, int* statusLen);

/** The DRS block of a Tessoly S TTK HID or a VAQ2 reader; 4095 on types 1 and 3. */
NVK_API int device_getDRS(uint8_t* block, int* blockLen);

/** Sends the verification command to a Tessoly S TTK HID reader; 4095 on other UXA and EJK readers.
 * Its 8 bytes are the setting NVK_VERIFY_PAYLOAD, in hexadecimal; without them the result is 4. */
NVK_API int device_verifyBackdoorKey(void);

/** Runs the self-check of a Tessoly S TTK HID reader; 4095 on other UXA and EJK readers. */
NVK_API int device_selfCheck(void);

/** The KSN of a MAC key on Tessoly HID, Tindral II, RK7, RK9 and Gravik 2 readers. `keyType` is 0
 * to 255; `index` is 1 to 255, or less for none. Other USB readers are sent nothing and give 0
 * with a length of 0. The plain form needs 10 bytes. */
NVK_API int device_getMAC_KSN_Len(int keyType, int index, uint8_t* ksn, int* ksnLen);
NVK_API int device_getMAC_KSN(int keyType, int index, uint8_t* ksn);

/** The KSN of key type 5 as 20 hexadecimal digits, or an empty text when `*result` is not 0. The
 * text belongs to the library, and the next call on any thread overwrites it. */
NVK_API char* device_getDeviceMAC_KSN(int* result);

/** The KSN of a key (type 0 to 255) of a Halvard Pro; the command goes to whichever reader is
 * current. Clears the first 10 bytes of `ksn`, as many as the plain form needs. */
NVK_API int device_getHalvardProKSN_Len(int keyType, uint8_t* ksn, int* ksnLen);
NVK_API int device_getHalvardProKSN(int keyType, uint8_t* ksn);

/** Loads a data-encryption key of 1 to 116 bytes into a Gravik 2 reader. `field` must be the two
 * bytes 0A 00; `out` gets the reader's answer. */
NVK_API int device_loadDataEncryptionKey(const uint8_t* key, int keyLen, const uint8_t* field,
                                         int fieldLen, uint8_t* out, int* outLen);

NVK_END_DECLS

#endif
