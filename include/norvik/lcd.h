/* The readers' displays. */
#ifndef NORVIK_LCD_H
#define NORVIK_LCD_H

#include "api.h"

NVK_BEGIN_DECLS

typedef enum LCDEvent {
  LCD_EVENT_OBJECT = 5,   /**< Something happened to an object on a screen. */
  LCD_EVENT_RAW_FRAME = 6 /**< A display frame, undecoded, in `rawFrame`. */
} LCDEvent;

/** 1,264 bytes. The names end in NUL. */
typedef struct LCDEventData {
  char screenName[100];
  int32_t screenNameLen;
  int32_t screenId;
  char objectName[100];
  int32_t objectNameLen;
  int32_t objectId;
  int32_t objectValues[4]; /**< What the reader answers when an object is added. */
  int32_t eventValue;
  uint8_t rawFrame[1024];
  int32_t rawFrameLen;
} LCDEventData;

/** Gets an LCDEvent, on whichever thread is reading, which may hold the link: it must not send a
 * command. */
typedef void (*LCDCallback)(int event, LCDEventData* record);

NVK_END_DECLS

#endif
