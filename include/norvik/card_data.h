/* The record in which swipes, taps and unified transactions reach the application. */
#ifndef NORVIK_CARD_DATA_H
#define NORVIK_CARD_DATA_H

#include "api.h"
#include "tlv.h"

NVK_BEGIN_DECLS

typedef enum CardDataEvent {
  CARD_EVENT_CANCELLED = 1,
  CARD_EVENT_DATA = 2,
  CARD_EVENT_TIMEOUT = 3,
  CARD_EVENT_FAILED = 4,
  CARD_EVENT_STATUS_DATA = 5,  /**< Card data, but the reader's status was 0x0A. */
  CARD_EVENT_STATUS_AID = 6,   /**< The same, with 9F06 = A0000001523010 and 9F71 = 00A7. */
  CARD_EVENT_CORE_DUMP = 7,    /**< A reader's crash dump was saved; `track1` names the file. */
  CARD_EVENT_READER_STATUS = 8 /**< No card data; see `readerStatus`. */
} CardDataEvent;

/** 1,299,468 bytes. Each buffer is valid up to its length field; the tracks need not end in NUL. */
typedef struct CardData {
  uint8_t reserved0;
  uint8_t rawBytes[4096]; /**< The card data as received. */
  int32_t rawBytesLen;
  int32_t applicationType; /**< Of a contactless card, 0 to 20. */
  int32_t isEncrypted;
  uint8_t track1Status; /**< 1: decoded. */
  uint8_t track2Status;
  uint8_t track3Status;
  uint8_t encTrack1[4096];
  int32_t encTrack1Len;
  uint8_t encTrack2[4096];
  int32_t encTrack2Len;
  uint8_t encTrack3[4096];
  int32_t encTrack3Len;
  uint8_t track1[4096]; /**< Clear or masked text. */
  uint8_t track2[4096];
  uint8_t track3[4096];
  uint8_t serialNumber[10]; /**< The reader's. */
  int32_t serialNumberLen;
  uint8_t ksn[11]; /**< Key serial number of the encrypted data. */
  int32_t ksnLen;
  int32_t track1Len;
  int32_t track2Len;
  int32_t track3Len;
  int32_t isChipCard;
  uint8_t cardType;
  uint8_t reserved1;
  uint8_t encryptionType; /**< 0 TDES, 1 AES, 2 to 5 as the swipe record says, 6 clear. */
  uint8_t extraBlockFlag;
  int32_t extraBlockLen;
  uint8_t extraBlock[2048];
  int32_t tlvDataLen;
  uint8_t tlvData[4096];
  int32_t optionalBytesLen;
  uint8_t optionalBytes[4096];
  /** 1 when bit 6 of the swipe record's presence byte is clear, 0 when set, -1 without one. */
  int32_t presenceBit6State;
  int32_t sessionBlockLen;
  uint8_t sessionBlock[4096];
  int32_t track1HashLen;
  uint8_t track1Hash[4096];
  int32_t track2HashLen;
  uint8_t track2Hash[4096];
  int32_t track3HashLen;
  uint8_t track3Hash[4096];
  TLVEntry plainTags[100];
  int32_t plainTagCount;
  TLVEntry maskedTags[100];
  int32_t maskedTagCount;
  TLVEntry encryptedTags[100];
  int32_t encryptedTagCount;
  int32_t msrRecordLen;
  uint8_t msrRecord[4096];     /**< A swipe record that was embedded in the reply. */
  uint8_t extraEncBlock[1024]; /**< An encrypted block that trails the swipe record. */
  int32_t extraEncBlockLen;
  uint8_t extraEncKsn[10];
  int32_t extraEncKsnLen;
  int32_t readerStatus;
  uint8_t reserved2[4096];
} CardData;

/** Get a CardDataEvent: first the by-value callback, then the pointer one. They run on the thread
 * that read the card, with the link free. A read counts as running until they have returned. */
typedef void (*MSRCallback)(int event, CardData record);
typedef void (*MSRCallbackP)(int event, CardData* record);

NVK_END_DECLS

#endif
