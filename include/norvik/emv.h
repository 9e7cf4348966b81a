/* EMV contact transactions. */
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
 * Display requests and card events can arrive while that thread holds the link: answer a request,
 * but send no other command from them. */
typedef void (*EMVCallback)(int readerType, int event, const uint8_t* data, int dataLen,
                            EMVTransactionData* result, EMVCallbackRecord* request, int code);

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
