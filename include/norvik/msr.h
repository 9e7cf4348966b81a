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
 *
 * No event follows a close. On a ZRG reader none follows a removal either, nor the arrival after
 * it, which tells the reader to stop. A swipe on a Tessoly or Halvard Pro outlives a removal: the
 * arrival cancels it with CARD_EVENT_CANCELLED, and without one it ends at its timeout with
 * CARD_EVENT_TIMEOUT. Those reach the callbacks that are live by then: a removal parks them and an
 * arrival brings them back. device_close or device_init ends such a swipe without an event. */
NVK_API int msr_startMSRSwipe(int timeout);

/** Ends the wait with CARD_EVENT_CANCELLED and tells the reader; takes up to about 400 ms when the
 * reader answers, and the command timeout more (config_setCmdTimeOutDuration) when it leaves the
 * stop unanswered. */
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

/* ---- The stripe reader's settings ----
 * Served by the Tessoly and Gravik 2 readers unless it says otherwise; others get 2. On every
 * reader they answer 1 for "not connected" and 5 during a card read. A read whose reply holds no
 * value gives 2 or 10 and writes nothing. A keyboard type's reply of exactly 3 bytes, or one that
 * begins with the setting's number, holds a one-byte value; a NAK of theirs reads as one too. */

/** The reading mode. When reading is off only `enabled` is written. A mode that is not known writes
 * nothing, and gives 2 on a Tessoly keyboard reader and 0 on the others. */
NVK_API int msr_getFunctionStatus(int* enabled, int* captureMode, int* captureOption);

/** Switches reading on; Tessoly readers only. Both arguments are 0 or 1, else 4. The HID types
 * refuse the mode 0 with 4095, and the keyboard types do not use the option. */
NVK_API int msr_captureMode(int captureMode, int captureOption);

/** Switches reading off. */
NVK_API int msr_disable(void);

/** How many leading digits of the card number stay clear. */
NVK_API int msr_getClearPANID(uint8_t* value);
NVK_API int msr_setClearPANID(uint8_t value);

/** Whether the expiry date is masked. It reads back as the character '0' (masked) or '1'. */
NVK_API int msr_getExpirationMask(uint8_t* value);
NVK_API int msr_setExpirationMask(int masked);

/** The encryption type; Tessoly readers only. It reads back as the character '0' + `type`. */
NVK_API int msr_getSwipeEncryption(uint8_t* value);
NVK_API int msr_setSwipeEncryption(int type);

/** The forced-encryption and the mask option: one bit for each argument that is not 0. */
NVK_API int msr_getSwipeForcedEncryptionOption(uint8_t* value);
NVK_API int msr_setSwipeForcedEncryptionOption(int bit0, int bit1, int bit2, int bit3);
NVK_API int msr_getSwipeMaskOption(uint8_t* value);
NVK_API int msr_setSwipeMaskOption(int bit0, int bit1, int bit2);

/** Any setting by its number; Tessoly readers only. A value that is written has 1 to 121 bytes, or
 * to 123 on the keyboard types. */
NVK_API int msr_getSetting(uint8_t id, uint8_t* value, int* valueLen);
NVK_API int msr_setSetting(uint8_t id, const uint8_t* value, int valueLen);

/** The white list; Tessoly readers only. When it is empty, the length is 0. */
NVK_API int msr_RetrieveWhiteList(uint8_t* list, int* listLen);

/** Sets a white list of 1 to 119 bytes, or to 120 on the keyboard types; else 4. The Tessoly S HID
 * reader gets 10. `unused` is not read. */
NVK_API int msr_setWhiteList(const uint8_t* list, int listLen, const uint8_t* unused);

/** Switches a Tessoly reader to its HID interface (0), or one of the HID types to its keyboard
 * interface (not 0). Only the HID types refuse during a PIN entry (6) or a card read (5). */
NVK_API int msr_switchUSBInterfaceMode(int mode);

/** Writes nothing and returns 23 / 11. */
NVK_API int msr_getVersion(char* version);

/** The same as the icc_ functions of these names. */
NVK_API int msr_getKeyTypeForICCDUKPT(uint8_t* type);
NVK_API int msr_setKeyTypeForICCDUKPT(uint8_t type);
NVK_API int msr_getKeyFormatForICCDUKPT(uint8_t* format);
NVK_API int msr_setKeyFormatForICCDUKPT(uint8_t format);

NVK_END_DECLS

#endif
