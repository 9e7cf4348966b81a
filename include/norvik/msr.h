/* Magnetic-stripe swipes, and the callbacks through which all card data arrive. */
#ifndef NORVIK_MSR_H
#define NORVIK_MSR_H

#include "api.h"
#include "card_data.h"

NVK_BEGIN_DECLS

/* ---- Swipes ---- */

/** Waits `timeout` seconds (0 to 255) for a swipe, and returns at once. A Tessoly HID reader waits
 * 30 at most, and a TZ9120 always 60. A Tessoly KB reader types the card itself: there the wait
 * ends only by its timeout or a cancel. Tindral II, RK7, RK9, Dulvex, Bramway, Quibb and Gravik 2
 * readers have no swipe: the result is 0 and no event follows.
 *
 * Returns 0; 5 / 148 while another read runs; 24 / 11 in auto-poll mode; 10 when there is no
 * thread. After 0 the card-data callbacks get CARD_EVENT_DATA, _TIMEOUT, _CANCELLED or _FAILED. A
 * ZRG reader also reports as described for ctls_startTransaction, its own timeout included; a
 * transaction status (DFEE25) that it sends in place of a card is put into `readerStatus`.
 * No event follows a close or a removal. */
NVK_API int msr_startMSRSwipe(int timeout);

/** Ends the wait with CARD_EVENT_CANCELLED and tells the reader; takes up to about 300 ms. */
NVK_API int msr_cancelMSRSwipe(void);

/** Fetches the stripe buffer of a Tessoly HID or Halvard Pro reader, from its ACK on, also during a
 * swipe. Returns 10 when the reader says nothing, and 22 when the data do not fit. Gravik 2 readers
 * give 10, and all others 2,048 zero bytes. */
NVK_API int msr_readMSRData(uint8_t* data, int* dataLen);

/** The same with 1,024 bytes at most, 5 during a read, and 2 for an empty buffer or a Gravik 2. */
NVK_API int msr_getMSRData(uint8_t* data, int* dataLen);

/** Clears the stripe buffer of a Halvard Pro; 23 on all other readers. */
NVK_API int msr_clearMSRData(void);

/** Discards the track data that a TZ9120 holds; 23 / 2 on other readers. */
NVK_API int msr_flushTrackData(void);

/* ---- The card-data callbacks ----
 * There is one of each kind for swipes, taps, unified transactions and auto-poll. The functions
 * that end in "p" concern the pointer callback, the others the by-value one. */

/** Sets the callback; null removes it. During a switch it takes effect at the restore. */
NVK_API void msr_registerCallBk(MSRCallback callback);
NVK_API void msr_registerCallBkp(MSRCallbackP callback);

/** Saves the callback and puts a substitute in its place. Switches do not nest, and with no
 * callback to save none is in force. */
NVK_API void msr_switchCallBk(MSRCallback substitute);
NVK_API void msr_switchCallBkp(MSRCallbackP substitute);

/** Puts the saved callback back. With no switch in force this removes the callback. */
NVK_API void msr_restoreCallBk(void);
NVK_API void msr_restoreCallBkp(void);

/** For a substitute: hands a record on to the saved callback, if there is one. */
NVK_API void msr_sendCallBk(int event, CardData record);
NVK_API void msr_sendCallBkp(int event, CardData* record);

NVK_END_DECLS

#endif
