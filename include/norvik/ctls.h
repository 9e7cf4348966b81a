/* Contactless transactions; the contactless kernel's configuration is in norvik/ctls_config.h. */
#ifndef NORVIK_CTLS_H
#define NORVIK_CTLS_H

#include "api.h"
#include "card_data.h"

NVK_BEGIN_DECLS

/* ---- Transactions, on every ZRG reader (23 on the others) ---- */

/** Has the reader wait `timeout` seconds (up to 255; 12216 on a TZ9120) for a tap, and returns at
 * once. `tags` are up to 50 TLV items in up to 500 bytes, or null. The amounts (9F02, 9F03) and the
 * type (9C, 0 to 255) are added unless they are among them; an amount has two decimal places, or as
 * many as 5F36 says, and twelve digits at most.
 *
 * Returns 0; 151 while another read runs; 11 in auto-poll or pass-through mode; 10 when there is no
 * thread. After 0 the card-data callbacks get CARD_EVENT_READER_STATUS for each status 0xA0 (the
 * reader is at work), and then one of:
 *  - CARD_EVENT_DATA;
 *  - CARD_EVENT_READER_STATUS with any other status: 0x08 for the reader's timeout, 0x0A for a
 *    refusal, 0xA3 for an inserted card. What came with it is in `rawBytes`;
 *  - CARD_EVENT_TIMEOUT after the library's own wait time, once it has told the reader to stop,
 *    CARD_EVENT_CANCELLED, CARD_EVENT_FAILED;
 *  - CARD_EVENT_STATUS_DATA or _AID for a refusal that comes just as the wait time ends.
 * No event follows a close or a removal, nor the arrival after it, which tells the reader to stop.
 * */
NVK_API int ctls_startTransaction(double amount, double amtOther, int type, int timeout,
                                  const uint8_t* tags, int tagsLen);

/** The same with the amounts and the type in `tags`, which a TZ9120 therefore requires. */
NVK_API int ctls_activateTransaction(int timeout, const uint8_t* tags, int tagsLen);

/** Ends the wait with CARD_EVENT_CANCELLED and tells the reader; takes about 150 ms, and up to
 * 400 ms whatever the reader still sends, and the command timeout more
 * (config_setCmdTimeOutDuration) when it leaves the stop unanswered, which gives 10. Until 300 ms
 * after the reader's answer, all that the cancelled start still sends, its progress and its card,
 * is dropped by whichever read meets it, and a start made by then waits until then, so that none of
 * it reaches the next read. Every other end of a read that the reader may still be at work on (the
 * library's own wait time, a start that gets no answer, the arrival after a removal) tells the
 * reader to stop, and drops what follows, in the same way. */
NVK_API int ctls_cancelTransaction(void);

/* ---- The card-data callbacks: other names for the msr_ functions of norvik/msr.h ---- */

NVK_API void ctls_registerCallBk(MSRCallback callback);
NVK_API void ctls_registerCallBkp(MSRCallbackP callback);
NVK_API void ctls_switchCallBk(MSRCallback substitute);
NVK_API void ctls_switchCallBkp(MSRCallbackP substitute);
NVK_API void ctls_restoreCallBk(void);
NVK_API void ctls_restoreCallBkp(void);
NVK_API void ctls_sendCallBk(int event, CardData record);
NVK_API void ctls_sendCallBkp(int event, CardData* record);

NVK_END_DECLS

#endif
