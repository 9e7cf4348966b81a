/* The configuration of the contactless kernel: applications, terminal data, keys and groups.
 *
 * ZRG readers serve these functions; others give 23. Each runs on the caller's thread and refuses
 * with 7 / 151 while a card read is under way. TLV data are the reader's and pass unchanged; one
 * command carries up to 4080 bytes and one reply up to 1008 (else 13). An AID has 5 to 16 bytes.
 * Key records and key identifiers are as in norvik/emv_config.h. */
#ifndef NORVIK_CTLS_CONFIG_H
#define NORVIK_CTLS_CONFIG_H

#include "api.h"

NVK_BEGIN_DECLS

/** No reader offers this: returns 23 / 11 and writes nothing. */
NVK_API int ctls_getVersion(char* version);

/* ---- Applications ---- */

/** Stores an application record, which names its own AID and group. */
NVK_API int ctls_setApplicationData(const uint8_t* tlv, int tlvLen);

/** Reads an application record. A capacity above 1024 is a bad argument. */
NVK_API int ctls_retrieveApplicationData(const uint8_t* aid, int aidLen, uint8_t* tlv, int* tlvLen);

/** Lists the AIDs that are not disabled, as upper-case hexadecimal texts, each with a NUL that
 * counts in the length. The buffer must also be large enough for the reader's whole records, which
 * may take 4081 bytes; else the result is 146 and the length 0. */
NVK_API int ctls_retrieveAIDList(uint8_t* list, int* listLen);

NVK_API int ctls_removeApplicationData(const uint8_t* aid, int aidLen);

/** Removes the listed applications one by one, and stops at the first that fails. Gives 146 when
 * the reader's records take more than 2048 bytes. */
NVK_API int ctls_removeAllApplicationData(void);

/* ---- Terminal data ---- */

NVK_API int ctls_retrieveTerminalData(uint8_t* tlv, int* tlvLen);
NVK_API int ctls_setTerminalData(const uint8_t* tlv, int tlvLen);

/* ---- Certification authority public keys ---- */

/** Stores a key record. When a reader other than the TZ9120 refuses it with 5, the two bytes of the
 * modulus length are exchanged IN THE CALLER'S BUFFER and the record is sent once more. */
NVK_API int ctls_setCAPK(uint8_t* key, int keyLen);

/** Reads a key record, which the reader gives without its identifier. */
NVK_API int ctls_retrieveCAPK(const uint8_t* id, int idLen, uint8_t* key, int* keyLen);

/** Lists the RIDs that have keys, 5 bytes each. */
NVK_API int ctls_retrieveCAPKRIDList(uint8_t* rids, int* ridsLen);

/** Lists the key indexes of a RID (4 to 16 bytes), one byte each. */
NVK_API int ctls_retrieveCAPKRIDIndexes(const uint8_t* rid, int ridLen, uint8_t* indexes,
                                        int* indexesLen);

/** Lists the identifiers of all keys; more than 170 give 146. It takes 0.7 s for each RID. */
NVK_API int ctls_retrieveCAPKList(uint8_t* ids, int* idsLen);

NVK_API int ctls_removeCAPK(const uint8_t* id, int idLen);
NVK_API int ctls_removeAllCAPK(void);

/* ---- Configuration groups, numbered 0 to 255 ---- */

/** Stores a group. The data begin with its number: as the item DFEE2D on a TZ9120 or VAQ2 reader,
 * as FFE4 on the others. */
NVK_API int ctls_setConfigurationGroup(const uint8_t* tlv, int tlvLen);

/** Reads a group, less four bytes of the reader's answer: its leading FFE4 item or, on a TZ9120 or
 * VAQ2 reader, its last four bytes. ctls_getAllConfigurationGroups leaves nothing out. */
NVK_API int ctls_getConfigurationGroup(int group, uint8_t* tlv, int* tlvLen);

/** Reads all groups, up to 4081 bytes. When they do not fit the result is 146 and the length 0. */
NVK_API int ctls_getAllConfigurationGroups(uint8_t* tlv, int* tlvLen);

NVK_API int ctls_removeConfigurationGroup(int group);

/** Resets a group. TZ9120 only; 2 on other ZRG readers. */
NVK_API int ctls_resetConfigurationGroup(int group);

/* ---- After an online authorisation ---- */

/** Tells the reader the host's answer, to show it to the cardholder, and waits up to 7 seconds.
 * `result` 0, 1 and 2 are sent as the reader's codes 01, 00 and 02; `tlv` may be null. Gives 148
 * while a card read is under way. */
NVK_API int ctls_displayOnlineAuthResult(int result, const uint8_t* tlv, int tlvLen);

NVK_END_DECLS

#endif
