/* The chip slot, outside an EMV transaction.
 *
 * Every function runs on the caller's thread and refuses while a card read is under way. "Slot
 * readers" are the Tessoly and Tindral II readers. A reader that a function's description does not
 * name gives 2. Where a reader is said to have nothing to do, the result is 0 and nothing is sent:
 * an in/out length becomes 0, and the other outputs stay as they were. */
#ifndef NORVIK_ICC_H
#define NORVIK_ICC_H

#include "api.h"

NVK_BEGIN_DECLS

/** The bits of icc_getICCReaderStatus. */
enum { ICC_STATUS_POWERED = 0x01, ICC_STATUS_SEATED = 0x02 };

/** No reader offers this: returns 23 / 11 and writes nothing. */
NVK_API int icc_getVersion(char* version);

/* ---- The slot function. On slot readers; 10 on other UXA readers and on ZRG readers. ---- */

/** Switches the slot on. With `withNotification` 1 the reader announces cards and the auto-poll
 * thread is started to hear them (10 when it cannot be); with 0 that thread is stopped. */
NVK_API int icc_enable(int withNotification);

/** Switches the slot off and stops the auto-poll thread. */
NVK_API int icc_disable(void);

/** Reads what icc_enable or icc_disable set. `withNotification` is written only while the slot is
 * on. */
NVK_API int icc_getFunctionStatus(int* enabled, int* withNotification);

/* ---- The card ---- */

/** Reads the ICC_STATUS_ bits. Served by UXA, Dulvex I_V, TZ2140 and VAQ2 readers; 10 on the other
 * ZRG readers. A Dulvex has nothing to do. */
NVK_API int icc_getICCReaderStatus(uint8_t* status);

/** Powers the card. On a UXA reader `atr` gets the answer to reset. On a ZRG reader it gets the
 * whole reply frame, with the answer from offset 14, and a frame that does not fit gives 13. A
 * Dulvex has nothing to do. */
NVK_API int icc_powerOnICC(uint8_t* atr, int* atrLen);

/** Takes the power off the card. Served by UXA and ZRG readers; types 10, 11, 12, 18 and 19 have
 * nothing to do. */
NVK_API int icc_powerOffICC(void);

/** Exchanges an APDU with the powered card.
 *  - UXA readers take up to 512 bytes (else 4); the response begins with the reader's 06.
 *  - Dulvex I_V, TZ2140, TZ9120 and VAQ2 readers take up to 1023 bytes (else 146).
 *  - Halvard Pro and the other ZRG readers give 10. */
NVK_API int icc_exchangeAPDU(const uint8_t* apdu, int apduLen, uint8_t* response, int* responseLen);

/** Exchanges an encrypted APDU of up to 124 bytes (else 22) on a UXA reader; the response begins
 * with the reader's 06. Dulvex I_V, TZ2140, TZ9120 and VAQ2 readers have nothing to do; the other
 * ZRG readers give 10. */
NVK_API int icc_exchangeEncryptedAPDU(const uint8_t* apdu, int apduLen, uint8_t* response,
                                      int* responseLen);

/** Reads the key serial number of encrypted APDUs. Readers as for icc_exchangeEncryptedAPDU. */
NVK_API int icc_getAPDU_KSN(uint8_t* ksn, int* ksnLen);

/* ---- How the reader protects chip data. The values are the reader's. ---- */

/** Reads the expiry-date option, from the reader's 06 on. Served by Tessoly HID, Tindral II, Dulvex
 * and Halvard Pro readers. */
NVK_API int icc_getExpiryDateOption(uint8_t* option, int* optionLen);

/** The DUKPT key type (0 or 1) and key format (0 or 1; on Tessoly HID readers also 2). Served by
 * UXA readers; the Tessoly keyboard types have nothing to do. */
NVK_API int icc_getKeyTypeForICCDUKPT(uint8_t* type);
NVK_API int icc_setKeyTypeForICCDUKPT(uint8_t type);
NVK_API int icc_getKeyFormatForICCDUKPT(uint8_t* format);
NVK_API int icc_setKeyFormatForICCDUKPT(uint8_t format);

NVK_END_DECLS

#endif
