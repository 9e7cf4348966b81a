/* The readers' displays: their events, and lines of text. norvik/lcd_graphics.h draws on a TZ9120,
 * and norvik/lcd_screens.h keeps the screens of a VAQ2 reader.
 *
 * "The pad" is an RK7 or RK9, or the RK9 behind a VAQ2 reader in pass-through
 * (device_enableRK9PassThrough). Unless it says otherwise, an operation of this header returns 1
 * without a reader and 23 / 11 on one that it does not serve. On the pad a bad argument gives 4,
 * and a reply that is neither consent nor refusal gives 2. */
#ifndef NORVIK_LCD_H
#define NORVIK_LCD_H

#include "api.h"

NVK_BEGIN_DECLS

typedef enum LCDEvent {
  LCD_EVENT_OBJECT = 5,   /**< Something happened to an object on a screen. */
  LCD_EVENT_RAW_FRAME = 6 /**< A display frame, undecoded, in `rawFrame`. */
} LCDEvent;

/** 1,264 bytes. The names end in NUL; one of more than 99 characters is cut. */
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

/** Replaces the display callback; null removes it. Call it after device_init. */
NVK_API void lcd_registerCallBk(LCDCallback callback);

/** Writes nothing and returns 23 / 11. Needs no reader. */
NVK_API int lcd_getVersion(char* version);

/** For lcd_clearDisplay. */
#define LCD_ALL_LINES 255

/** Clears line 0 to 3 of the pad, or LCD_ALL_LINES; 10 when the pad refuses. A TZ9120 or a VAQ2
 * reader clears its whole display, whatever `line` is. Returns 147 without a reader. */
NVK_API int lcd_clearDisplay(uint8_t line);

/** Stores a text of 1 to 20 bytes in the pad, as its prompt 0 to 9. */
NVK_API int lcd_savePrompt(int index, const uint8_t* text, int textLen);

/** Shows the pad's prompt 0 to 9 on its line 1 to 4. */
NVK_API int lcd_displayPrompt(int index, int line);

/** Shows a text of 1 to 20 bytes on line 1 to 4 of the pad. A VAQ2 reader's own display takes 1 to
 * 32 bytes on line 1 and 1 to 16 on line 2; anything else gives 5. */
NVK_API int lcd_displayMessage(int line, const uint8_t* text, int textLen);

/** Turns the pad's backlight on (1) or off (0). */
NVK_API int lcd_enableBacklight(int on);

/** Reads that setting. Returns 10 when the pad refuses or its answer is too short. */
NVK_API int lcd_getBacklightStatus(int* status);

/** Turns a VAQ2 reader's own backlight on (1) or off (0), at a level of 0 to 100. A reader that
 * rejects the pair is asked once more, with the light on unless the level is 0. Returns 147 without
 * a reader, and 2 on any other or in pass-through. */
NVK_API int lcd_setBacklight(uint8_t on, uint8_t level);

NVK_END_DECLS

#endif
