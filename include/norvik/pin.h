/* PIN pads. */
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
 * may hold the link: send no command from them. */
typedef void (*PINCallback)(int event, PINData* record);

NVK_END_DECLS

#endif
