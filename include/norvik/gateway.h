/* Payment gateways: from a card to the answer of WorldPay (XML) or WorldNet (JSON), at once or
 * through a store on disk. One transaction runs at a time.
 *
 * The gateways' addresses are settings (NVK_setSetting) without a built-in value:
 *
 *                           production                      with TestMode 1
 *   WorldPay transactions   NVK_WORLDPAY_TRANSACTION_URL    NVK_WORLDPAY_TRANSACTION_CERT_URL
 *   WorldPay accounts       NVK_WORLDPAY_SERVICES_URL       NVK_WORLDPAY_SERVICES_CERT_URL
 *   WorldNet (/merchant/)   NVK_WORLDNET_URL                NVK_WORLDNET_TEST_URL
 *
 * WorldPay requests also need their namespaces, NVK_WORLDPAY_TRANSACTION_XMLNS and
 * NVK_WORLDPAY_SERVICES_XMLNS. Servers are verified as comm_setCAPath says. */
#ifndef NORVIK_GATEWAY_H
#define NORVIK_GATEWAY_H

#include "api.h"

NVK_BEGIN_DECLS

/** The values of `TransactionType`. WorldNet has no credit and no quick chip. */
typedef enum GatewayRequestType {
  GATEWAY_SALE = 0,            /**< Reads a card. */
  GATEWAY_AUTHORIZATION = 1,   /**< Reads a card. */
  GATEWAY_COMPLETION = 2,      /**< Of the authorization `TransactionID`. */
  GATEWAY_VOID = 3,            /**< Of `TransactionID`. */
  GATEWAY_RETURN = 4,          /**< Against `TransactionID`. */
  GATEWAY_CREDIT = 5,          /**< Reads a card. */
  GATEWAY_QUICK_CHIP = 6,      /**< Reads a card and keeps it until the next is asked for. */
  GATEWAY_QUICK_CHIP_SALE = 7, /**< A sale with the card that is kept. */
  GATEWAY_FULL_REVERSAL = 8,   /**< Of `TransactionID`. */
  GATEWAY_PARTIAL_REVERSAL = 9 /**< Of `TransactionID`. */
} GatewayRequestType;

/** The `mode` of executeTransaction: what the callback's text is. */
typedef enum GatewayMode {
  GATEWAY_MODE_ANSWER = 0,
  GATEWAY_MODE_REQUEST_AND_ANSWER = 1, /**< With two line feeds between; also any other value. */
  GATEWAY_MODE_REQUEST = 2,            /**< Nothing is posted or stored. */
  GATEWAY_MODE_WORLDNET = 0x8000       /**< Added to a mode, it chooses WorldNet. */
} GatewayMode;

/** The values of `CardInputCode` that the library writes. */
typedef enum GatewayCardInput {
  GATEWAY_INPUT_SWIPE = 2,
  GATEWAY_INPUT_CHIP = 6,
  GATEWAY_INPUT_CONTACTLESS = 7,
  GATEWAY_INPUT_FALLBACK_SWIPE = 9
} GatewayCardInput;

/** One request; 13,688 bytes. Clear it before filling it in. A flag is on when it is 1. A text ends
 * at its NUL, or else at the end of its field; it is escaped as the request's format needs. */
typedef struct WorldPayData {
  /* WorldPay's codes. One that is out of range is replaced, in the record too. */
  int32_t MarketCode;              /**< 0 to 9, else 7. */
  int32_t TerminalEnvironmentCode; /**< 0 to 6, else 3. It becomes 2 with `Contactless`. */
  int32_t TerminalType;            /**< 0 to 6, else 1. */
  int32_t TerminalCapabilityCode;  /**< 0 to 7, else 6. */
  int32_t CardPresentCode;         /**< 0 to 3, else 2. */
  int32_t CardholderPresentCode;   /**< 0 to 7, else 2. */
  int32_t CardInputCode;           /**< 0 to 10, else 6. Set from the card when one is read. */

  int32_t TransactionType; /**< A GatewayRequestType. */
  int32_t PartialApprovalOff;
  int32_t TestMode;
  int32_t SwipeOnly;     /**< Waits for a swipe, through timeouts, until it is cancelled. */
  int32_t ReaderTimeout; /**< Seconds. */
  int32_t DuplicateCheckDisableFlag;
  int32_t DuplicateOverrideFlag;
  int32_t Contactless;    /**< Waits for a tap. */
  int32_t StoreOnly;      /**< Stores the request for forwardTransaction. */
  int32_t StoreIfOffline; /**< The same when the gateway cannot be reached within 10 seconds. */

  char TicketNumber[24];
  char TransactionAmount[24]; /**< Such as "12.50": amounts have a full stop in every locale. */
  char AuthorizedAmount[24];  /**< For a completion; see executeTransaction. */
  char ReversedAmount[24];    /**< Out: what a completion has given back of `AuthorizedAmount`. */
  char AccountID[24];         /**< For WorldNet the terminal number. */
  char AcceptorID[24];
  char OriginalAuthorizedAmount[24];
  char TransactionID[24]; /**< Of the earlier transaction that the request refers to. */
  char SalesTaxAmount[24];
  char TipAmount[24];
  char CashBackAmount[24];
  char reserved[24];
  char TerminalID[24];
  char ReferenceNumber[32]; /**< For WorldNet the order id; 16 random digits when empty. */
  char AccountToken[150];   /**< For WorldNet the API key. */

  /* Out: the card. All four are replaced whenever one is read. */
  char EMVData[4200];               /**< A tap, as Base64. */
  char EMVDataKeySerialNumber[100]; /**< Of a tap, in hexadecimal. */
  char EncryptedEMVData[4200];      /**< A tap's encrypted track 2, in hexadecimal. */
  char MagneprintData[4200];        /**< A chip's items in hexadecimal, or a swipe. */

  /** Scrambles a stored request. That is no encryption: it keeps nothing from someone who can read
   * the file, which holds `AccountToken` and the card as the reader has protected it. */
  char FilePassword[100];
  char Memo[100];       /**< A name under which a stored request can be found. */
  char ReaderTags[128]; /**< TLV items for the reader's start, in hexadecimal. */
  char PaymentAccountReferenceNumber[32];
  char PaymentAccountID[40]; /**< Unless empty, that account is charged in place of the card. */
  char TokenSaleAmount[26];  /**< Out: what a completion has sold in place of the authorization. */
} WorldPayData;

/** A WorldNet request. The fields mean what those of WorldPayData do. */
typedef struct WorldNetData {
  int32_t MarketCode;
  int32_t TerminalEnvironmentCode;
  int32_t TerminalType;
  int32_t TerminalCapabilityCode;
  int32_t CardPresentCode;
  int32_t CardholderPresentCode;
  int32_t CardInputCode;
  int32_t TransactionType;
  int32_t TestMode;
  int32_t SwipeOnly; /**< Always taken as 0. */
  int32_t ReaderTimeout;
  int32_t DuplicateCheckDisableFlag;
  int32_t DuplicateOverrideFlag;
  int32_t Contactless; /**< Always taken as 1. */
  int32_t StoreOnly;
  int32_t StoreIfOffline;
  char TicketNumber[24];
  char TransactionAmount[24];
  char AccountID[24];
  char AcceptorID[24];
  char OriginalAuthorizedAmount[24];
  char TransactionID[24];
  char SalesTaxAmount[24];
  char TipAmount[24];
  char CashBackAmount[24];
  char reserved[24];
  char TerminalID[24];
  char ReferenceNumber[32];
  char AccountToken[150];
  char EMVData[4200];
  char EMVDataKeySerialNumber[100];
  char EncryptedEMVData[4200];
  char MagneprintData[4200];
  char FilePassword[100];
  char Memo[100];
  char ReaderTags[128];
  char SerialNumber[20]; /**< Up to 19 characters; when empty, the reader is asked for its own. */
} WorldNetData;

/** What a WorldPayCallback is told. Any other code is that of a second read which did not start. */
typedef enum WorldPayResult {
  /** The text is as the GatewayMode says, or "QUICKCHIP DATA CAPTURED". This is no approval: the
   * answer may be a decline, or the library's own "... Communication ERROR: ..." or "Could not get
   * a token ...". The answer is the body alone, whatever the transfer: chunked or not, without its
   * status, header and trailer lines, and behind a UTF-8 byte order mark, if any. A chunked body
   * counts once its last chunk has come, even when the trailer lines behind it break off or are
   * more than libcurl takes. A body of more than 1 MiB counts as none, and so do header lines of
   * more than 300 KiB in all, which libcurl refuses before the body comes. After a communication
   * error the gateway may or may not have taken the request. */
  GATEWAY_RESULT_HANDLED = 0,
  /** Nothing was posted or stored. The text says why; it is null when the reader failed. */
  GATEWAY_RESULT_FAILED = 10,
  /** No payment card was read. The text is "^" and the reader's output in hexadecimal. */
  GATEWAY_RESULT_LOYALTY_ONLY = 0x57,
  /** The reader's output has an FFEE0E item that rules a payment out. No text. */
  GATEWAY_RESULT_NO_PAYMENT = 0xA8,
  /** As GATEWAY_RESULT_HANDLED, for a tap that brought loyalty data of the first or second kind.
   * "^" and the reader's output follow the text, as they do under code 0 for unusable data. */
  GATEWAY_RESULT_WITH_LOYALTY_1 = 0xA9,
  GATEWAY_RESULT_WITH_LOYALTY_2 = 0xAA
} WorldPayResult;

/** Gets a text or null, a WorldPayResult, and 0xFFFF. Runs on the thread that read the card, which
 * can be the caller's; without a card always on the caller's. By then the application's own
 * callbacks are back and the library is done with the record, so it may start the next request. */
typedef void (*WorldPayCallback)(const char* text, int code, int reserved);

/** Makes one request. Without a card it is over when this returns. With one, this starts the reader
 * and the library goes on using `record`, until one of these ends the transaction:
 *  - `callback` is called;
 *  - the request has been stored, of which no callback is told;
 *  - the read ends without a card to send (timeout, error, a chip's offline verdict): that event
 *    goes to the application's EMV or pointer card-data callback, and `callback` is not called;
 *  - cancelWorldPay, which is the way to cancel it;
 *  - device_close, or the reader's removal, of which no callback is told. A swipe on a Tessoly or
 *    Halvard Pro outlives a removal: the reader's arrival cancels it, and its CARD_EVENT_CANCELLED
 *    goes to the application's card-data callbacks; without an arrival it ends at its timeout,
 *    which no callback is told.
 * Until then those two callbacks get prompts, requests and progress, but not the card. The by-value
 * card-data callback sees everything. Do not switch or restore callbacks meanwhile.
 *
 * A VAQ2 reader takes a swipe or a chip, or what DFEF37 in `ReaderTags` says. Others take a tap
 * with `Contactless`, else a swipe with `SwipeOnly`, else a chip. Swipes and taps must carry the
 * item DFEF4D. The automatic authenticate and complete steps are switched on, and stay on. A VAQ2
 * reader is told the outcome after the callback, and then finishes a chip transaction, whose
 * remaining events go to the application's EMV callback: await the last before the next card.
 *
 * A WorldPay completion whose amount differs from `AuthorizedAmount` settles that first, online
 * even with `StoreOnly`. For less, the difference is reversed. For more, the card becomes a payment
 * account for one sale of the whole amount, whose answer the callback gets; `TransactionType` is
 * then 0, and if the sale succeeded the authorization is reversed. `TokenSaleAmount` and
 * `ReversedAmount` are written for what succeeded only. Each post may take 20 seconds. If no
 * account is made, or the sale gets no answer, the plain completion is sent. In the second case the
 * type stays 2 and `PaymentAccountID` is filled: the gateway may have taken the sale as well, so
 * check. Empty `PaymentAccountID` before the record is used again, or that account is charged once
 * more.
 *
 * Returns 0; 147 without a reader; 148 while a card is being read or sent; 150 during an EMV
 * transaction; 2 for a type that WorldNet lacks; the refusal of the reader's start; or 5 for a null
 * pointer, `ReaderTags` that are not hexadecimal, a quick-chip sale without a card, and on WorldNet
 * an amount that is not a plain decimal number (no sign, exponent or leading zeros). */
NVK_API int executeTransaction(WorldPayData* record, WorldPayCallback callback, int mode);

/** The same for WorldNet, on a copy of the record. */
NVK_API int executeTransaction_WorldNet(const WorldNetData* record, WorldPayCallback callback,
                                        int mode);

/** Ends the transaction that waits for a card, without a WorldPayCallback, and returns the result
 * of the reader's cancel. 148 means too late: the card has been read and the transaction goes on.
 * Any thread may call them, and either cancels for both gateways; but a callback that runs during
 * a read gets 10, and the transaction goes on as if it had not called. */
NVK_API int cancelWorldPay(void);
NVK_API int cancelWorldNet(void);

/* ---- Stored requests ----
 * Each lies in "wp_trans_<identifier>.txt" in the working directory and has an entry in
 * "wp_records.txt"; for WorldNet "wn_...". The identifier is the local time, such as
 * 2024_05_06_07_08_09_123. The files have mode 0600 and survive a crash. One process at a time may
 * use them. A store that fails or is cut off, as by a crash, leaves no request's file for long: the
 * next store or forward removes it, by its name in "wp_storing.txt" ("wn_storing.txt") beside it,
 * unless the records of the folder it was stored for name it.
 * A request that is removed becomes "wp_settled_<identifier>.txt" ("wn_settled_..."), empty, until
 * its entry is gone; where it cannot be renamed, it stays empty under its own name until then.
 */

/** Sets the folder of both records files; null or an empty folder is the working directory. The
 * folder is what comes before its first NUL within `length`; one of 100 characters or more, or a
 * negative length, changes nothing. */
NVK_API void setWorldPayFilePath(const char* folder, int length);
NVK_API void setWorldNetFilePath(const char* folder, int length);

/** Posts (`mode` 0) or deletes (any other) the oldest stored request whose identifier or memo is
 * `key`, or without a key the oldest of all. `password` is its `FilePassword`, or null.
 *
 * A post calls `callback` before it returns: with the answer, behind the request unless the last
 * executeTransaction had mode 0. The request is removed when the gateway has answered it, with an
 * approval or a decline. Otherwise it stays and is posted again by the next call, also when the
 * gateway did take it and the answer, or this process, was lost. A removal first renames the
 * request's file to its settled name and empties it, which needs no room on the disk, then rewrites
 * the records and deletes the settled file. Should the rename fail, the file is emptied under its
 * own name instead. If the records cannot be rewritten, as on a full disk, the entry of the settled
 * request stays until a later call removes it. An entry whose request's file is missing is never
 * posted or deleted: a call removes it when its settled file is there, and otherwise passes over
 * it and keeps it, with "Could not find file" and the name on standard output. So a call from
 * another working directory posts nothing, deletes nothing and loses nothing, and leaves no
 * request's file without its entry. Should the file itself stay, the result is 10 after the
 * callback has had the answer: this process does not post that request again, but another may. A
 * deletion is for the first entry that the key matches, and returns 0 exactly when that entry is
 * gone: where its request was settled, as when a full disk kept its entry, the call removes the
 * entry, returns 0 and deletes no other. Calls of several threads take turns, each with its
 * own key and the request mode that it began with. A request is posted only to the address that it
 * was stored for, and only while one of the two settings of its endpoint (certification,
 * production) still holds it.
 *
 * Returns 0; 147, 148 or 150 as above; 5 for a post without a callback; or 10, with the reason on
 * standard output and, but for the case above, nothing posted, and nothing deleted but the entries
 * of removed requests and files without their entries. */
NVK_API int forwardTransaction(WorldPayCallback callback, const char* key, int keyLength,
                               const char* password, int passwordLength, int mode);

/** The same for WorldNet, with an API key of 1 to 149 characters (else 5). A request goes only to
 * the base address that it was stored under, while one of the two settings still holds it. */
NVK_API int forwardTransaction_WorldNet(const char* apiKey, int apiKeyLength,
                                        WorldPayCallback callback, const char* key, int keyLength,
                                        const char* password, int passwordLength, int mode);

/** Writes nothing and returns 23 / 11. */
NVK_API int wp_getVersion(char* version);

NVK_END_DECLS

#endif
