/* The configuration of the contact kernel: applications, terminal data, keys, identity and lists.
 *
 * Every function runs on the caller's thread and refuses while a card read or a chip transaction is
 * under way. Unless it says otherwise it is served by all UXA and ZRG readers, and gives 2 on an
 * EJK reader. Where a reader is said to have nothing to do, the result is 0, an in/out length
 * becomes 0 and the other outputs stay as they were; a Dulvex (type 10) has nothing to do in any
 * function that names no readers.
 *
 * An AID has 5 to 16 bytes. Data of more than 4096 bytes are a bad argument. A command to a UXA
 * reader, and on ZRG readers one that stores an application or terminal data or adds to the CRL of
 * a reader other than the TZ9120, comes to at most 1024 bytes, else 22 / 146. The other commands to
 * ZRG readers (emv_setApplicationDataTLV, key records, the removal of CRL entries, the CRL and
 * exceptions of the TZ9120) carry up to 4080 bytes of data, else 13. A reply of more than 1024
 * bytes gives 22 / 13; emv_retrieveCRL takes one of up to 2112. */
#ifndef NORVIK_EMV_CONFIG_H
#define NORVIK_EMV_CONFIG_H

#include "api.h"

NVK_BEGIN_DECLS

/* ---- The kernel ---- */

/** No reader offers this: returns 23 / 11 and writes nothing. */
NVK_API int emv_getVersion(char* version);

/** Reads the kernel's version text. The plain form takes a buffer of 128 characters. */
NVK_API int emv_getEMVKernelVersion(char* version);
NVK_API int emv_getEMVKernelVersion_Len(char* version, int* versionLen);

/** Read the 20-byte check values over the kernel and over its configuration. */
NVK_API int emv_getEMVKernelCheckValue(uint8_t* value, int* valueLen);
NVK_API int emv_getEMVConfigurationCheckValue(uint8_t* value, int* valueLen);

/* ---- Applications ---- */

/** Stores an application's TLV list, which may be empty but not null. On UXA readers other than
 * the Halvard Pro, an AID and list of more than 503 bytes together give 4. */
NVK_API int emv_setApplicationData(const uint8_t* aid, int aidLen, const uint8_t* tlv, int tlvLen);

/** Stores a record of up to 4080 bytes that names its own AID and group. ZRG readers only; others
 * give 23. */
NVK_API int emv_setApplicationDataTLV(const uint8_t* tlv, int tlvLen);

/** Reads an application's TLV list; on a TZ9120, its whole record. On a ZRG reader it is not
 * refused during a card read, but waits for the link. */
NVK_API int emv_retrieveApplicationData(const uint8_t* aid, int aidLen, uint8_t* tlv, int* tlvLen);

/** Lists the AIDs, in the form of the reader:
 *  - UXA readers: as the reader gives them.
 *  - TZ9120: upper-case hexadecimal texts, each with a NUL that counts in the length. The buffer
 *    must also be large enough for the reader's whole records.
 *  - Other ZRG readers: their number, then each AID behind its length; both take two bytes, low
 *    byte first. */
NVK_API int emv_retrieveAIDList(uint8_t* list, int* listLen);

/** Removes an application. A null AID of length 0 is sent as an empty one, which a VAQ2 reader
 * takes for all of them. */
NVK_API int emv_removeApplicationData(const uint8_t* aid, int aidLen);

/** On ZRG readers the applications are removed one by one, until one fails. */
NVK_API int emv_removeAllApplicationData(void);

/* ---- Terminal data ---- */

/** Reads the terminal's TLV list. A Halvard Pro needs 6 bytes more room than the list takes. */
NVK_API int emv_retrieveTerminalData(uint8_t* tlv, int* tlvLen);

/** Stores the terminal's TLV list. For a TZ9120 one byte of the reader's own goes before the list.
 * On UXA readers other than the Halvard Pro, more than 505 bytes give 4. */
NVK_API int emv_setTerminalData(const uint8_t* tlv, int tlvLen);

NVK_API int emv_removeTerminalData(void);

/** Selects a certified configuration, 1 to 23. Served by Dulvex I_V, TZ2140 and VAQ2 readers. */
NVK_API int emv_setTerminalMajorConfiguration(int configuration);

/* ---- Certification authority public keys ----
 *
 * A key identifier is the RID (5 bytes) and the key index (1). A key record is the identifier, the
 * hash algorithm (1), the key algorithm (1), the hash (20), the exponent (4), the modulus length
 * (2) and the modulus. RK7 and RK9 pads have nothing to do, except in emv_removeAllCAPK. */

NVK_API int emv_retrieveCAPK(const uint8_t* id, int idLen, uint8_t* key, int* keyLen);

/** Stores a key record. When a ZRG reader other than the TZ9120 refuses it with 5, the two bytes of
 * the modulus length are exchanged IN THE CALLER'S BUFFER and the record is sent once more. */
NVK_API int emv_setCAPK(uint8_t* key, int keyLen);

/** Removes a key. A null identifier of length 0 is sent as an empty one, which a VAQ2 reader takes
 * for all of them. */
NVK_API int emv_removeCAPK(const uint8_t* id, int idLen);

/** On ZRG readers other than the TZ9120 the keys are removed one by one, until one fails. */
NVK_API int emv_removeAllCAPK(void);

/** Lists the identifiers of all keys. */
NVK_API int emv_retrieveCAPKList(uint8_t* ids, int* idsLen);

/** Lists the key indexes of a RID (4 to 16 bytes), one byte each. ZRG readers only; others give 23.
 * Refuses with 7 / 151 while a card read is under way. */
NVK_API int emv_retrieveCAPKRIDIndexes(const uint8_t* rid, int ridLen, uint8_t* indexes,
                                       int* indexesLen);

/* ---- Identity. These give the UXA side's codes on every reader. ---- */

/** The interface device's serial number, of exactly 8 characters. The command is a UXA reader's,
 * and fails on others. The plain read takes a buffer of 64 characters. */
NVK_API int emv_retrieveInterfaceDeviceSerialNumber(char* number);
NVK_API int emv_retrieveInterfaceDeviceSerialNumber_Len(char* number, int* numberLen);
NVK_API int emv_setInterfaceDeviceSerialNumber(const char* number);

/** The terminal identifier, of exactly 8 characters. Tessoly, Tindral II and Halvard Pro readers
 * keep one; on the other UXA and ZRG readers it is not stored and reads as empty. The plain read
 * takes a buffer of 30 characters. */
NVK_API int emv_retrieveTerminalID(char* id);
NVK_API int emv_retrieveTerminalID_Len(char* id, int* idLen);
NVK_API int emv_setTerminalID(const char* id);

/* ---- The certificate revocation list. Its entries are the reader's and pass unchanged. ---- */

/** Reads the list, of up to about 2100 bytes. On ZRG readers the entries follow their byte count,
 * which takes two bytes, low byte first. */
NVK_API int emv_retrieveCRL(uint8_t* list, int* listLen);

/** Adds entries. For a VAQ2 reader they end in two further bytes, which are sent but not counted.
 * RK7 and RK9 pads have nothing to do, here and in emv_removeCRL. */
NVK_API int emv_setCRL(const uint8_t* entries, int entriesLen);

/** Removes entries. ZRG readers other than the TZ9120 take a length of 0 for all of them. */
NVK_API int emv_removeCRL(const uint8_t* entries, int entriesLen);
NVK_API int emv_removeAllCRL(void);

/* ---- The lists and logs of the TZ9120; 2 on every other reader. The contents are its own. ---- */

NVK_API int emv_retrieveCRLStatus(uint8_t* status, int* statusLen);

/** Reads the card numbers that are to be declined. An answer without a whole entry gives 10. */
NVK_API int emv_retrieveExceptionList(uint8_t* list, int* listLen);
NVK_API int emv_setException(const uint8_t* entry, int entryLen);
NVK_API int emv_removeException(const uint8_t* entry, int entryLen);
NVK_API int emv_removeAllExceptions(void);
NVK_API int emv_retrieveExceptionLogStatus(uint8_t* status, int* statusLen);

/** Reads the log without its 12-byte head; `headValue` gets the number in bytes 4 to 7 of that. */
NVK_API int emv_retrieveTransactionLog(uint8_t* log, int* logLen, uint32_t* headValue);
NVK_API int emv_retrieveTransactionLogStatus(uint8_t* status, int* statusLen);
NVK_API int emv_removeTransactionLog(void);

NVK_END_DECLS

#endif
