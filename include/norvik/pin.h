/* PIN pads: PIN entry, keys, amounts and texts, keyed card numbers and FeliCa codes.
 *
 * A prompt returns once the pad has accepted it. The PIN-pad thread then waits for the cardholder
 * and ends the entry with one event: its result, a failure, a timeout or the cancel. When the link
 * is closed, the entry ends without an event. A removal ends it too; at the arrival after it,
 * hotplug_cancelTransactions tells the pad, and the entry ends with one PIN_EVENT_CANCELLED, on
 * that call's thread or on the PIN-pad thread, also when the removal came while pin_cancelPINEntry
 * paused. A close between the removal and the arrival ends it without an event.
 *
 * One entry runs at a time. Unless it says otherwise, an operation of this header answers on every
 * reader 1 for "not connected", 5 during a card read and 6 during an entry, and a prompt answers 10
 * when its thread cannot start. Timeouts are in seconds, and are kept to within 300 ms, except
 * where the pad is told to stop at the timeout and the event waits for its answer: pin_capturePin,
 * pin_promptForNumericKey and pin_inputFromPrompt, and the RK7 and RK9 prompts (see each).
 *
 * Other commands may be sent during an entry. Two cases cannot be sorted out, because the frames
 * look alike: a result that arrives between a UXA command and its reply, and one that arrives
 * between a ZRG command of the prompt's own number (62, or 2C for FeliCa) and its reply.
 *
 * The log shows only the headers of the frames that are read during an entry or its cancel, and of
 * every answer of a ZRG reader's PIN pad, pin_getEncryptedOnlinePIN's and pin_getPAN's too. The
 * read tap of registerLogCallBk sees every reply to a command in full, a keyed card number too.
 */
#ifndef NORVIK_PIN_H
#define NORVIK_PIN_H

#include "api.h"

NVK_BEGIN_DECLS

typedef enum PINEvent {
  PIN_EVENT_FAILED = 1,
  PIN_EVENT_DATA = 2, /**< A PIN block or the data of a keyed PAN. */
  PIN_EVENT_TIMEOUT = 3,
  PIN_EVENT_REFUSED = 4, /**< See `errorCode`. */
  PIN_EVENT_KEY = 5,     /**< A key, a key notice, or input that is no PIN. */
  PIN_EVENT_CANCELLED = 6
} PINEvent;

/** 3,340 bytes. Each buffer is valid up to its length field. */
typedef struct PINData {
  uint8_t KSN[12];
  int32_t KSNLength;
  int32_t PINBlockLength;
  uint8_t PINBlock[1024];
  uint8_t panEntryItem1[16];
  int32_t panEntryItem1Length;
  uint8_t panEntryItem2[64];
  int32_t panEntryItem2Length;
  uint8_t panEntryItem3[16];
  int32_t panEntryItem3Length;
  uint8_t panEntryItem4[16];
  int32_t panEntryItem4Length;
  uint8_t panEntryItem5[16];
  int32_t panEntryItem5Length;
  uint8_t panEntryItem6[16];
  int32_t panEntryItem6Length;
  uint8_t entryFlags; /**< 0x20: `entryData` and `entryKSN` are filled. */
  uint8_t entryData[1024];
  int32_t entryDataLength;
  uint8_t entryKSN[10];
  int32_t entryKSNLength;
  uint8_t keyEntryData[36]; /**< The encrypted PIN of an RK7 or RK9 pad. */
  int32_t keyEntryLength;
  int32_t errorCode;
  uint8_t keyBytes[2];
  uint8_t rawFrameBytes[4]; /**< A key notice. */
  uint8_t inputData[1024];  /**< Keyed digits, an amount or a text. */
  int32_t inputLength;
} PINData;

/** Gets a PINEvent, on the PIN-pad thread. Key notices arrive on whichever thread is reading, which
 * may hold the link: send no command from them, and no cancel (it would give 10). An entry counts
 * as running until its last callback has returned, except for PIN_EVENT_CANCELLED. */
typedef void (*PINCallback)(int event, PINData* record);

/** Sets the callback; null removes it. Call it after device_init. */
NVK_API void pin_registerCallBk(PINCallback callback);

/** Writes nothing and returns 23 / 11. */
NVK_API int pin_getVersion(char* version);

/** Cancels the entry, which then gives PIN_EVENT_CANCELLED; the pad is told even when none runs.
 * Takes about 350 ms, and a prompt made meanwhile waits for it; a pad that leaves the cancel
 * unanswered holds it for the command timeout more (config_setCmdTimeOutDuration), and gives 10.
 * After the cancel of a prompt a VAQ2 reader's pad still answers the prompt: the cancel reads that
 * answer away, for up to 1 s more, so that it cannot reach the next entry; with a pad that sends
 * none it takes 1.35 s. Served by Halvard Pro, RK7, RK9 and VAQ2 readers; else 23. While a
 * pin_capturePin that timed out tells the pad to stop, it first waits for that, up to the command
 * timeout and 1 s more, and the entry ends with PIN_EVENT_TIMEOUT alone. */
NVK_API int pin_cancelPINEntry(void);

/* ---- Halvard Pro ---- */

/** Asks for a PIN: PIN_EVENT_DATA with `KSN` and `PINBlock`. `mode` is 0 to 3, and 1 to 3 need the
 * two characters of `charCode`. `panSource` must be 1 and `panLength` 0; `pan` is not read. The
 * entry lasts as long as both timeouts together. Returns 4 for a bad argument, 2 on other readers.
 */
NVK_API int pin_getPIN(int mode, int panSource, const char* pan, int panLength, int firstTimeout,
                       int secondTimeout, const char* charCode, int charCodeLength);

/* ---- RK7 and RK9 pads, also behind a VAQ2 reader in RK9 pass-through ----
 * Other readers get 23, and a VAQ2 reader in another mode 11; the first three prompts also need its
 * auto-poll off. A bad argument gives 4 and an unrecognisable reply 2. `timeout` is 0 to 255.
 * Single keys come as PIN_EVENT_KEY with `keyBytes` while the entry goes on. At the timeout the pad
 * is told to stop, and PIN_EVENT_TIMEOUT comes once it has answered that: up to the command
 * timeout after the entry's end (config_setCmdTimeOutDuration) when it leaves the stop unanswered.
 */

/** Asks for a PIN: PIN_EVENT_DATA with `keyEntryData`. `option` is 0 to 17; `pan` has at least 5
 * characters; `extraData` is null, or has 1 to 255. */
NVK_API int pin_getEncryptedPIN(int option, const char* pan, int panLength, const char* extraData,
                                int extraLength, int timeout);

/** Ask for 1 to 16 digits: PIN_EVENT_KEY with their text in `inputData`, or with the key 'E', ends
 * the entry. `messageId` is 1 to 90, `messageType` 0 to 4 and `keyFlag` 0 or 1. The prompt carries
 * pin_getSecureMessage's value. */
NVK_API int pin_promptForKeyInput(int messageId, int messageType, int keyFlag, int minLength,
                                  int maxLength, int timeout);
NVK_API int pin_promptForAmountInput(int messageId, int messageType, int minLength, int maxLength,
                                     int timeout);

/** The value that authenticates a prompt to the pad, as 512 lower-case hexadecimal characters, for
 * the ids 1 to 90 and the types 0 to 3; else "". The values come from the pad's maker and are given
 * to the build with NVK_PROMPT_VALUES. Without them they are synthetic, and a real pad refuses. */
NVK_API const char* pin_getSecureMessage(int messageId, int messageType);

/** Sends the pad's key setting, 0 or 1. A refusal gives 10. */
NVK_API int pin_setKeyValues(int value);

/** Waits for a function key: PIN_EVENT_KEY with `keyBytes`. On an RK pad the entry goes on after
 * PIN_EVENT_REFUSED and PIN_EVENT_FAILED. A VAQ2 reader without pass-through or auto-poll uses its
 * own keys, and takes `timeout` as pin_promptForAmount does. */
NVK_API int pin_getFunctionKey(int timeout);

/** Beeps, with a first value of 200 to 20000 and a second of 16 to 65535. A refusal gives 10. A
 * VAQ2 reader without pass-through sounds its own beep and ignores both. */
NVK_API int pin_sendBeep(int beepValue1, int beepValue2);

/* ---- The pads of ZRG readers ----
 * The prompts test no reader type unless they say so. A bad argument or a card read gives 5, and a
 * camera 165. A `timeout` other than 0 is at least 5, and the entry lasts one second longer than
 * it. `promptValue` is the 256 bytes that authenticate the message to the pad. */

/** Asks for a PIN of 4 to 12 digits: PIN_EVENT_DATA with `KSN` and `PINBlock`. `mode` is one of
 * 0x00, 0x01, 0x10, 0x11, 0x20, 0x21, 0x80, 0x81, 0x90 and 0x91. `pan` and `message` have up to 255
 * bytes. `timeout` is at most 180; above 170 it counts as 170, and 0 stands for 180.
 *
 * At the timeout the pad is told to stop, and its last answer to the capture is read away for up
 * to 1 s, before PIN_EVENT_TIMEOUT: so that the entry is over when the event has returned, and
 * the next prompt is not answered by this one. The event comes up to 1.3 s after the entry's end,
 * and, when the pad leaves the stop unanswered, up to the command timeout more
 * (config_setCmdTimeOutDuration). pin_promptForNumericKey and pin_inputFromPrompt end at their
 * timeout through pin_cancelPINEntry, which waits in the same way. */
NVK_API int pin_capturePin(int timeout, int mode, const unsigned char* pan, int panLength,
                           int minLength, int maxLength, const char* message, int messageLength);

/** The same with two messages and no timeout. The reader judges the mode and the PIN's lengths. */
NVK_API int pin_capturePinExt(int mode, const unsigned char* pan, int panLength, int minLength,
                              int maxLength, const char* message1, int message1Length,
                              const char* message2, int message2Length);

/** Asks for 1 to 16 digits or a swipe: PIN_EVENT_KEY with `inputData`. The messages have up to 16
 * characters. `timeout` is at most 65535, and 0 stands for 180. */
NVK_API int pin_promptForNumericKeyWithSwipe(int timeout, unsigned char keyFlag, int minLength,
                                             int maxLength, const char* message1,
                                             int message1Length, const char* message2,
                                             int message2Length, const unsigned char* promptValue,
                                             int promptValueLength);

/** Asks for 1 to 16 digits: PIN_EVENT_KEY with `inputData`. `keyFlag` is 0 or 1, the message has up
 * to 16 characters and `timeout` is at most 65535. The entry is over before PIN_EVENT_TIMEOUT. */
NVK_API int pin_promptForNumericKey(int timeout, int keyFlag, int minLength, int maxLength,
                                    const char* message, int messageLength,
                                    const unsigned char* promptValue, int promptValueLength);

/** Asks for an amount of 1 to 15 digits: PIN_EVENT_KEY with `inputData`. `timeout` is at most 180;
 * above 170 it counts as 170. */
NVK_API int pin_promptForAmount(int timeout, int minLength, int maxLength, const char* message,
                                int messageLength, const unsigned char* promptValue,
                                int promptValueLength);

/** Asks for a text on a TZ7190 (else 11), with the events of pin_promptForNumericKey. `mode` is 0
 * or 1, and with 1 both parameters are at most 6. `charCode` has two characters. `inputType` is 0
 * to 7. The lengths are 1 to 20, or to 64 with type 7, and `textLength` + 1 lies between them.
 * `timeout` is 0 to 65535 and is not raised to 5; 0 stands for 180. */
NVK_API int pin_inputFromPrompt(unsigned char mode, unsigned char param1, unsigned char param2,
                                int minLength, int maxLength, const char* charCode,
                                unsigned char inputType, const char* text, int textLength,
                                int timeout);

/** Has the cardholder key a card. It arrives at the card-data callbacks as CARD_EVENT_DATA, and any
 * other outcome at the PIN callback. The options are 0 or 1; `timeout` is 0 to 65535 and is not
 * raised to 5. Commands other than the cancel wait until this entry is over. */
NVK_API int pin_getPanEntry(int entryOption1, int entryOption2, int entryOption3, int entryOption4,
                            int entryOption5, int timeout, int entryOption6);

/** Asks for the code of a FeliCa card, for 180 seconds: PIN_EVENT_KEY with `inputData`. */
NVK_API int felica_getCode(void);

/** As pin_cancelPINEntry, for felica_getCode. Served by VAQ2 readers without pass-through; else 11.
 */
NVK_API int felica_cancelCodeEntry(void);

/* ---- Questions that wait for their answer on the caller's thread ----
 * They answer 147 for "not connected" and 5 for a bad argument. The first two call the PIN callback
 * before they return when the reader has answered: with PIN_EVENT_DATA or, returning 10, with
 * PIN_EVENT_FAILED. A refusal gives the reader's status, and an answer that does not come within
 * the wait, or a failed exchange, 10; none of these calls the callback. */

/** Has the cardholder key a card on a TZ9120 (else 2): `KSN` and the PAN-entry fields. `option` is
 * 0 or 1; `timeout` is at most 65535, and the call waits `timeout` seconds and 3 more, or 120
 * seconds for 0. Returns 148 during a card read. */
NVK_API int pin_getPAN(int option, int timeout);

/** Asks for a PIN on a TZ9120 (else 2): `KSN` and `PINBlock`, which has 16 bytes in the modes 0, 1
 * and 3 and 32 bytes in the modes 2 and 4. `timeout` is 0 to 255. */
NVK_API int pin_getEncryptedOnlinePIN(int mode, int timeout);

/** Asks "credit or debit" on a VAQ2 reader (else 11; 23 in pass-through) and gives the reader's
 * answer. The first byte of `optionByte` is sent when `optionPresent` is 1. `text` has up to 50
 * characters and `timeout` is 2 to 20. Returns 148 during a card read, and 146 with the length 0
 * when the answer does not fit. */
NVK_API int pin_promptCreditDebit(const char* optionByte, int optionPresent, const char* text,
                                  int textLength, int timeout, unsigned char* reply,
                                  int* replyLength);

/* ---- Below the prompts ---- */

/** Fill a record from a whole frame, as far as the frame and the fields reach: `KSN` and `PINBlock`
 * from a Halvard Pro's PIN answer, and the PAN-entry fields from the reply to pin_getPAN. */
NVK_API void parsePINBlockData(const unsigned char* reply, int replyLength, PINData* record);
NVK_API void parsePINData(const unsigned char* reply, int replyLength, PINData* record);

/** The body of the PIN-pad thread. On a thread that no prompt has started it returns at once. The
 * argument is ignored and the result is null. */
NVK_API void* threadProc_Read_PIN(void* argument);

NVK_END_DECLS

#endif
