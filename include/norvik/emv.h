/* EMV contact transactions.
 *
 * A transaction runs in steps. Each returns as soon as the reader has taken it on, and a thread
 * then listens, passes on the reader's requests and ends the step with one result or error event:
 *
 *     emv_startTransaction         -> EMV_RESULT_AUTHENTICATE
 *     emv_authenticateTransaction  -> EMV_RESULT_GO_ONLINE
 *     emv_completeTransaction      -> the final result
 *
 * Any step can bring the final result instead. While the thread listens, every command but the
 * answers and the cancels gives 8 / 150. It has stopped by the time of the result or error event,
 * so the next step can be taken from that callback, or from another thread that the callback wakes.
 * A step's first event can come before the step has returned. Only a TZ9120 whose prompts are shown
 * outside it goes on listening after its final result, until it is cancelled or its time is up.
 *
 * No event follows an unplug, a close, a cancel on other than a "UXA kernel" reader, or a final
 * reply that is too short or too long to hold a result. The arrival after an unplug cancels the
 * transaction on the reader, and no event follows that either.
 *
 * "UXA kernel" readers: Tessoly, Tindral II, RK7 and RK9. Of these the Tessoly keyboard variants,
 * the RK7 and the RK9 raise no result event: use emv_retrieveTransactionResult.
 * "ZRG kernel" readers: Dulvex I_V, TZ2140 and VAQ2. The Halvard Pro and the TZ9120 have kernels of
 * their own. Other readers give 2 unless a function says otherwise. */
#ifndef NORVIK_EMV_H
#define NORVIK_EMV_H

#include "api.h"

NVK_BEGIN_DECLS

typedef enum EMVCallbackEvent {
  EMV_EVENT_RESULT = 0,   /**< A result or a cancellation, in `result`. */
  EMV_EVENT_REQUEST = 13, /**< A request for the cardholder, in `request`. */
  EMV_EVENT_ERROR = 15,   /**< The reason is in `code`. */
  EMV_EVENT_CARD = 18     /**< A card event of a UXA reader; `code` is 1 or 2. */
} EMVCallbackEvent;

typedef enum EMVCallbackType {
  EMV_REQUEST_DISPLAY = 1,
  EMV_REQUEST_PIN = 2,
  EMV_REQUEST_SWIPE = 3,
  EMV_REQUEST_OTHER = 4,
  EMV_REQUEST_RESULT = 5
} EMVCallbackType;

/** The values of `resultCode` that the library knows. All others are the reader's verdict. */
typedef enum EMVResultCode {
  EMV_RESULT_GO_ONLINE = 0x04,       /**< Ask the host, then emv_completeTransaction. */
  EMV_RESULT_SWIPED = 0x07,          /**< The record holds a swipe. */
  EMV_RESULT_AUTHENTICATE = 0x10,    /**< Go on with emv_authenticateTransaction. */
  EMV_RESULT_FALLBACK_SWIPED = 0x11, /**< The record holds a swipe that stands in for the chip. */
  EMV_RESULT_CANCELLED = 0x12
} EMVResultCode;

/** What the reader asks of the cardholder; 5,228 bytes. The modes and values are the reader's. */
typedef struct EMVCallbackRecord {
  uint8_t reserved[8];
  int32_t pinMode;
  int32_t pinValue1;
  int32_t pinValue2;
  uint8_t ksn[50];
  int32_t ksnLength;
  uint8_t pan[1024];
  int32_t callbackType; /**< An EMVCallbackType. */
  int32_t displayMode;
  int32_t displayModeHigh;
  int32_t displayValue1;
  int32_t displayValue2;
  char language[5];
  uint8_t message[4096];
  uint16_t displayValue3;
  int32_t displayFlag;
} EMVCallbackRecord;

/** The result of a transaction step; 65,736 bytes. Fields named as in CardData mean the same. */
typedef struct EMVTransactionData {
  int32_t marker; /**< 2 in a result that the reader sent. */
  uint8_t spare1[4];
  uint8_t rawBytes[4096];
  int32_t rawBytesLen;
  uint8_t encTrack1[4096];
  int32_t encTrack1Len;
  uint8_t encTrack2[4096];
  int32_t encTrack2Len;
  uint8_t encTrack3[4096];
  int32_t encTrack3Len;
  uint8_t track1[4096];
  uint8_t track2[4096];
  uint8_t track3[4096];
  uint8_t spare2[12];
  uint8_t ksn[12];
  int32_t ksnLen;
  int32_t track1Len;
  int32_t track2Len;
  int32_t track3Len;
  int32_t cardType;
  uint8_t spare3;
  int32_t encryptionType;
  uint8_t spare4[8];
  int32_t isChipCard;
  uint8_t sessionBlock[1024];
  int32_t sessionBlockLen;
  int32_t presenceBit6State;
  uint8_t track1Hash[4096];
  int32_t track1HashLen;
  uint8_t track2Hash[4096];
  int32_t track2HashLen;
  uint8_t track3Hash[4096];
  int32_t track3HashLen;
  int32_t emvFlagA; /**< Bit 0 of DFEE26. */
  uint8_t spare5[4104];
  uint8_t encryptedTlv[4096];
  int32_t encryptedTlvLen;
  uint8_t plainTlv[4096];
  int32_t plainTlvLen;
  int32_t resultCode;
  int32_t emvFlagB; /**< Bit 1 of DFEE26, else whether the reply's flag bits 1-2 are set. */
  uint8_t maskedTlv[4096];
  int32_t maskedTlvLen;
  int32_t resultBit8;
  int32_t resultBit9;
  uint8_t spare6[2074];
  uint8_t extraEncBlock[1026];
  int32_t extraEncBlockLen;
  uint8_t extraEncKsn[10];
  int32_t extraEncKsnLen;
  uint8_t spare7[4100];
} EMVTransactionData;

/** Gets an EMVCallbackEvent, on the thread that met it. Pointers that do not apply are null.
 * Card events, and the display requests of a "ZRG kernel" reader or a TZ9120, arrive while that
 * thread holds the link: answer a request, but send no other command from them, and no cancel (it
 * gives 10, and the transaction goes on). A "UXA kernel" reader's or a Halvard Pro's display
 * request comes after its read, and a cancel from there is sent. */
typedef void (*EMVCallback)(int readerType, int event, const uint8_t* data, int dataLen,
                            EMVTransactionData* result, EMVCallbackRecord* request, int code);

/* ---- The callback ----
 * The codes of EMV_EVENT_ERROR: 8 when nothing final came within device_setSDKWaitTime, 10 when
 * reading failed, 2 for a malformed frame, a UXA reader's own code, or 0xD00 plus a ZRG status. A
 * failed automatic step reports its result, on ZRG readers with 0xD00 set. Before 8 the reader is
 * told to stop, as by emv_cancelTransaction, and what it still sends of the transaction within
 * 300 ms of the stop's answer reaches no later one. After 10 or 2 the reader may still be in the
 * transaction: cancel it, or its late result can reach the next one. */

/** Sets the callback; null removes it. While a substitute is switched in, it takes effect at
 * emv_restoreCallBk. */
NVK_API void emv_registerCallBk(EMVCallback callback);

/** Sets the same callback at once, also in place of a substitute. */
NVK_API void loyalty_registerCallBk(EMVCallback callback);

/** Saves the callback and puts a substitute in its place. */
NVK_API void emv_switchCallBk(EMVCallback substitute);

/** Puts the saved callback back. When none is saved, none is left. */
NVK_API void emv_restoreCallBk(void);

/** Lets a substitute pass an event on to the saved callback, if there is one. */
NVK_API void emv_sendCallBk(int readerType, int event, const uint8_t* data, int dataLen,
                            EMVTransactionData* result, EMVCallbackRecord* request, int code);

/* ---- The steps ----
 * A step that cannot create its thread returns 10 after the reader has taken it on: cancel it. */

/** Starts a transaction.
 *
 * The amounts have `exponent` (0 to 9) decimal places, or as many as a tag 5F36 says, and at most
 * twelve digits. `type` is the value of tag 9C; with 0x8000 added, a ZRG kernel reader waits for a
 * card on all its interfaces. `timeout` is in seconds, up to 65535 (TZ9120: 12216). `tags` are up
 * to 500 bytes of TLV items, of which 9F02, 9F03 and 9C replace the arguments. `forceOnline` (0 or
 * 1) and `timeout` are kept for the authenticate step. A start gives 8 / 150 when a cancel
 * overtakes it, or ends its wait for the reader's answer. A ZRG or UXA kernel reader that does not
 * answer within the wait (a UXA kernel reader's is device_setSDKWaitTime's, as it answers once the
 * card is in) gives 10 once it has been told to stop, so that a late answer reaches no later start.
 * While a swipe, a tap or a unified read
 * runs, until its last callback has returned, it gives 151 at once and sends nothing; from that
 * callback, on its thread, it runs. It does the same while another thread's start on a ZRG kernel
 * reader waits for the reader's answer, and so do the swipe, tap and unified starts.
 *
 * The transaction runs when the result is 99 on a ZRG kernel reader, and 0 on the others. On a ZRG
 * kernel reader 0 and 35 mean that a swipe answered instead: it goes to the card-data callbacks,
 * from the caller's thread before the start returns, and counts as a read until that callback has
 * returned. When 0x8000 comes with a tag DFEF37 that leaves out the chip (bit 2), a VAQ2 reader
 * makes it a ctls_startTransaction. While a start with 0x8000 waits, the card-data callbacks get
 * CARD_EVENT_READER_STATUS for each status 0xA0 (the reader is at work on a card), and the
 * transaction goes on. */
NVK_API int emv_startTransaction(double amount, double amtOther, int exponent, int type,
                                 int timeout, const uint8_t* tags, int tagsLen, int forceOnline);

/** The same with the amounts and the type in `tags`, which must hold at least one item. On a VAQ2
 * reader 0x8000 can be added to `forceOnline`. A swipe is delivered from the caller's thread. */
NVK_API int emv_activateTransaction(int timeout, const uint8_t* tags, int tagsLen, int forceOnline);

/** With 1, later starts let the reader fall back to the stripe. Initially 0. */
NVK_API void emv_allowFallback(int allow);

/** Lets the card authenticate. `tags` are up to 1017 bytes of TLV items (Halvard Pro: 1013, ZRG
 * kernel readers: 1021); more give 22 / 146. 8 / 150 also when a cancel overtakes the step or ends
 * its wait for the reader's answer. The TZ9120 has no such step and gives 11, Bramway and Quibb
 * readers 23; a Dulvex or a Solvi has nothing to do. */
NVK_API int emv_authenticateTransaction(const uint8_t* tags, int tagsLen);

/** The same with 1 to 65535 seconds in place of the start's timeout. */
NVK_API int emv_authenticateTransactionWithTimeout(int timeout, const uint8_t* tags, int tagsLen);

/** Hands the card the host's answer: the two bytes of the response code (tag 8A), none or 8 to 16
 * bytes of issuer authentication data (tag 91), and the issuer's scripts as TLV items. With
 * `commError` not 0 the host was not reached, and only `tags` are sent. A command of more than 1024
 * bytes gives 22 / 146, and a cancel 8 / 150 as in the authenticate step. A TZ9120 takes it while
 * the thread listens, unless the step is automatic. A Dulvex or a Solvi has nothing to do. */
NVK_API int emv_completeTransaction(int commError, const uint8_t* authCode, int authCodeLen,
                                    const uint8_t* iad, int iadLen, const uint8_t* scripts,
                                    int scriptsLen, const uint8_t* tags, int tagsLen);

/** Ends the transaction at any point, with an automatic step that is still to come. On a ZRG
 * kernel reader or a TZ9120 it takes about 150 ms, up to 400 ms whatever the reader still sends. On
 * a UXA kernel reader, whose input it drains before the stop as well as after it, it takes about
 * 1.2 s, up to 1.4 s whatever the reader sends; on a Halvard Pro, drained after the stop, about
 * 650 ms, up to 750 ms. On each it takes as long more as the reader takes to answer the stop, the
 * command timeout when it leaves the stop unanswered. What the ended sale still sends within 300 ms
 * of the stop's answer, a chip result among it, reaches no later sale. A listening thread reports
 * EMV_RESULT_CANCELLED on a UXA kernel reader. On a ZRG kernel reader or a TZ9120 it ends a swipe,
 * tap or unified read that runs, which a start with 0x8000 may have become, as
 * ctls_cancelTransaction does: with CARD_EVENT_CANCELLED, in up to 400 ms. 8 / 150 while another
 * cancel is under way. */
NVK_API int emv_cancelTransaction(void);

/** Reads the items whose tags `tags` lists, up to about 1000 bytes of them, into the TLV fields of
 * `result`, which the caller has cleared. A ZRG reader also fills an empty `rawBytes`. A Dulvex or
 * a Solvi gives 10. */
NVK_API int emv_retrieveTransactionResult(const uint8_t* tags, int tagsLen,
                                          EMVTransactionData* result);

/** With 1 the library takes a step by itself once the callback has returned from the result that
 * calls for it. Initially 0. The automatic complete step sends the response code "00", approved,
 * without any host having been asked. */
NVK_API void emv_setAutoAuthenticateTransaction(int automatic);
NVK_API void emv_setAutoCompleteTransaction(int automatic);
NVK_API int emv_getAutoAuthenticateTransaction(void);
NVK_API int emv_getAutoCompleteTransaction(void);

/* ---- Answers to the reader's requests ----
 * Call them from the callback or from any other thread. They read no reply: the result is 0 once
 * the answer is written, else 10. The first two give 23 on a Dulvex, and 2 without a reader. */

/** Answers a display or menu request with the cardholder's choice. Type 0 on a UXA reader, and type
 * 4 on a ZRG reader, send no selection. */
NVK_API int emv_callbackResponseLCD(int type, uint8_t selection);

/** Answers a PIN request, given its record or a copy of it; 23 on UXA readers. A `ksnLength` below
 * 5 is set to 0, and one above 50 is a bad argument. KSN and text may have 1019 bytes together,
 * else 146. The send tap gets the frame with asterisks in place of the text. */
NVK_API int emv_callbackResponsePIN(EMVCallbackRecord* request, const char* pinText);

/** Answers a swipe request with up to 1018 bytes. On every reader: 4 for no data, 1 when not
 * connected, 22 for more. */
NVK_API int emv_callbackResponseMSR(const uint8_t* data, int length);

/* ---- Below the steps ---- */

/** Read and throw away what the reader has sent, until it is silent for 500 ms at first
 * (emv_clearBuffer_Timeout: 100 ms) and for 100 ms after that, or at the latest after the wait
 * time of device_setSDKWaitTime. Its notices are still delivered. */
NVK_API void emv_clearBuffer(void);
NVK_API void emv_clearBuffer_Timeout(void);

/** Decodes a request of the current reader and raises EMV_EVENT_REQUEST: a whole ZRG frame, or the
 * data of a UXA frame, with `halvardForm` 1 those of a Halvard Pro. A request that runs past its
 * frame or does not fit the record is logged and dropped. */
NVK_API void parserEMVCallback(const uint8_t* frame, int length, int halvardForm);

/** Raises the event of a step's last reply, a whole ZRG frame or the data of a UXA frame, and
 * starts the automatic step that is due. It rewrites the marked length bytes in `frame`, and
 * takes 1.4 MB of stack. A reply that holds no result, or more than 4000 bytes of items, raises
 * nothing. */
NVK_API void processReceivedData(int readerType, uint8_t* frame, int length);

/** The automatic steps as thread bodies: a failure raises EMV_EVENT_ERROR. They return null. */
NVK_API void* threadAuthenticate(void* unused);
NVK_API void* threadComplete(void* unused);

/** Has the listening thread log each read that brings nothing, until the next step. */
NVK_API void emvCallbackContinueWhenNoResponse(void);

/* ---- The transactions that the library starts by itself ---- */

/** What is used when a chip card turns up in auto-poll mode or during a unified transaction: at
 * first 1.00, 0, type 1, 120 seconds and no tags. A unified start stores its own arguments here.
 * While a reader is open, change them only through emv_setTransactionParameters. */
NVK_API extern double emv_amount;
NVK_API extern double emv_amtOther;
NVK_API extern int emv_type;
NVK_API extern int emv_timeout;
NVK_API extern uint8_t* emv_tags;
NVK_API extern int emv_tagsLen;

/** Stores those six, with a copy of the tags. They are checked when a transaction starts. */
NVK_API void emv_setTransactionParameters(double amount, double amtOther, int type, int timeout,
                                          const uint8_t* tags, int tagsLen);

NVK_END_DECLS

#endif
