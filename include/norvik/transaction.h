/* Unified transactions, which take a swipe, a tap or a chip card, and the modes in which a reader
 * reports cards by itself. */
#ifndef NORVIK_TRANSACTION_H
#define NORVIK_TRANSACTION_H

#include "api.h"
#include "card_data.h"

NVK_BEGIN_DECLS

/* ---- Unified transactions ---- */

/** Has the reader wait `timeout` seconds (up to 255; 12216 on a TZ9120) for any card, and returns
 * at once. `tags` are up to 50 TLV items in up to 500 bytes, or null. The amounts (9F02, 9F03) and
 * the type (9C, 0 to 255) are added unless they are among them. An amount is rounded to the places
 * of device_setTransactionExponent, or of 5F36 among the tags, and has twelve digits at most;
 * `amount` must not come to 0. An EMV transaction cuts surplus places off instead: pass none.
 *
 * It is an EMV transaction, with the results and callbacks of emv_startTransaction (0 or 99 when it
 * runs), on Tessoly, Tindral II and VAQ2 readers, and on a TZ2140 with firmware v1.10 or with a
 * card in its slot. Other TZ2140 readers and the TZ9120 wait for the card; the rest give 2.
 *
 * A wait returns 0; 151 while another read runs; 11 in auto-poll or pass-through mode; 10 when
 * there is no thread. After 0 the card-data callbacks get CARD_EVENT_READER_STATUS for each status
 * 0xA0 (the reader is at work), and then exactly one of these:
 *  - CARD_EVENT_DATA or CARD_EVENT_STATUS_DATA;
 *  - CARD_EVENT_TIMEOUT from the reader, or CARD_EVENT_CANCELLED;
 *  - CARD_EVENT_FAILED, with the status in `readerStatus` when the reader refused, and without one
 *    when the library's own wait time has passed, once it has told the reader to stop;
 *  - an EMV transaction for the same sale, when a card is inserted;
 *  - from a TZ9120, EMV_EVENT_RESULT, or EMV_EVENT_REQUEST for a signature or a PIN.
 * No event follows a close or a removal, nor the arrival after it, which tells the reader to stop.
 * */
NVK_API int device_startTransaction(double amount, double amtOther, int type, int timeout,
                                    const uint8_t* tags, int tagsLen);

/** The same with the amounts and the type in `tags`; 2 on Tessoly and Tindral II readers. */
NVK_API int device_activateTransaction(int timeout, const uint8_t* tags, int tagsLen);

/** Cancels what those two started; takes about 150 ms, and up to 400 ms whatever the reader still
 * sends, and the command timeout more (config_setCmdTimeOutDuration) when it leaves the stop
 * unanswered. On a Tessoly or a Tindral II it is emv_cancelTransaction, and takes as long. What the
 * cancelled start still sends, its progress, its card or its chip result, is dropped as after
 * ctls_cancelTransaction. 150 while another cancel is under way. */
NVK_API int device_cancelTransaction(void);

/** The same in that cancel mode, for this call only. */
NVK_API int device_cancelTransactionSilent(int mode);

/** With mode 1 a VAQ2 reader cancels silently; 0 at first. Returns 1, or 0 for another mode. */
NVK_API int device_setCancelTransactionMode(int mode);

/** Sets the decimal places of unified amounts, at first 2. A value outside 0 to 9 is ignored. */
NVK_API void device_setTransactionExponent(int exponent);

/** Reads the result of the last transaction from a ZRG reader (10 on a UXA reader) into `out`. */
NVK_API int device_getTransactionResults(CardData* out);

/* ---- Loyalty transactions of the TZ7190 (2 on other readers) ---- */

/** Adds the interfaces (DFEF37) and the loyalty mode (DFEC0A: 0, 1 or 3) unless they are among the
 * tags; they count towards the 500 bytes. `interfaceMode` 0 is the stripe alone, and runs as
 * ctls_startTransaction; 1 is stripe and chip, and runs as device_startTransaction. */
NVK_API int loyalty_startTransaction(double amount, double amtOther, int type, int timeout,
                                     const uint8_t* tags, int tagsLen, int interfaceMode,
                                     int loyaltyMode);

/** Cancel it, as device_cancelTransaction and device_cancelTransactionSilent do. */
NVK_API int loyalty_cancelTransaction(void);
NVK_API int loyalty_cancelTransactionSilent(int mode);

/* ---- Reader modes. A UXA reader gives 10. ---- */

/** Starts the auto-poll thread, unless it runs or no reader is open. Between commands it listens to
 * VAQ2, Tessoly and Tindral II readers, and to others that are in both auto-poll and burst mode; in
 * auto-poll mode alone it watches the chip slot of a TZ2140 or Dulvex I_V.
 *
 * It delivers cards and notices with the link free, so its callbacks may send commands. A chip card
 * starts an EMV transaction with emv_amount and its siblings, and two decimal places. A reader's
 * crash dump is saved and reported as CARD_EVENT_CORE_DUMP, and then the link is closed. */
NVK_API void startAutoPollThread(void);

/** 0: the reader polls for cards by itself, and the auto-poll thread runs. 1: it polls on demand,
 * and the thread ends except on VAQ2 readers. 10 on a TZ9120, and when there is no thread. */
NVK_API int device_setPollMode(int mode);

/** 1: the reader sends its results unasked (2 on a Bramway III S). 0: it does not. 3333 for another
 * mode, 10 on a TZ9120. */
NVK_API int device_setBurstMode(int mode);

/** Switch pass-through to the chip card on and off. Transactions give 11 while it is on. */
NVK_API int device_passthroughOnICC(void);
NVK_API int device_passthroughOffICC(void);
NVK_API int device_enablePassThrough(int on);

/** Sends an enhanced pass-through command to a TZ9120 (10 on other ZRG readers). */
NVK_API int device_enhancedPassthrough(const uint8_t* data, int dataLen);

NVK_END_DECLS

#endif
