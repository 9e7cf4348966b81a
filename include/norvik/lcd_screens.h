/* The named screens of a VAQ2 reader, and the named objects on them.
 *
 * Every operation but lcd_addItem returns 147 without a reader, 2 on any other reader or in RK9
 * pass-through, 5 for a bad argument, and 10 when the reply lacks what was asked for. A name that
 * is taken already gives 160.
 *
 * A text that goes in is exactly its length in bytes, at least one; do not count a closing NUL. A
 * name or file name that goes in is what comes before its first NUL within its length, at least
 * one character, and its limits count those characters. A name that comes out gets a closing NUL,
 * which needs room but is not counted. Identifiers are 0 to 65,535. The reader defines what the
 * modes and options mean. */
#ifndef NORVIK_LCD_SCREENS_H
#define NORVIK_LCD_SCREENS_H

#include "api.h"
#include "lcd.h"

NVK_BEGIN_DECLS

/** One screen or object of a list; 108 bytes. */
typedef struct LCDObjectInfo {
  char name[100]; /**< Ends in NUL; a name of more than 99 characters is cut. */
  int32_t nameLen;
  int32_t id;
} LCDObjectInfo;

typedef enum LCDObjectType {
  LCD_OBJECT_TEXT = 0,
  LCD_OBJECT_BUTTON_1 = 1, /**< The two kinds of button with data. */
  LCD_OBJECT_BUTTON_2 = 2,
  LCD_OBJECT_PLAIN_BUTTON = 3,
  LCD_OBJECT_ETHERNET = 5,
  LCD_OBJECT_LED = 6,
  LCD_OBJECT_IMAGE = 8,
  LCD_OBJECT_VIDEO = 9,
  LCD_OBJECT_EXTERNAL_VIDEO = 13
} LCDObjectType;

/** The object identifier with which lcd_getButtonEvent says that nothing has happened. */
#define LCD_NO_OBJECT 0xFFFF

/* ---- Screens ---- */

/** Creates a screen, empty or as the copy of another, and gives its identifier. */
NVK_API int lcd_createScreen(const char* name, int nameLen, int* screenId);
NVK_API int lcd_cloneScreen(const char* screenName, int screenNameLen, const char* newName,
                            int newNameLen, int* newId);

NVK_API int lcd_destroyScreen(const char* name, int nameLen);
NVK_API int lcd_showScreen(const char* name, int nameLen);

/** The name of the screen on show; empty when the reader gives none. */
NVK_API int lcd_getActiveScreen(char* name, int* nameLen);

/** Has the reader store its screen information, load what it stored, or clear it. */
NVK_API int lcd_storeScreenInfo(void);
NVK_API int lcd_loadScreenInfo(void);
NVK_API int lcd_clearScreenInfo(void);

/** Links a screen to one of the reader's transaction messages. */
NVK_API int lcd_linkUIWithTransactionMessageId(uint8_t messageId, const char* screenName,
                                               int screenNameLen);

/* ---- Adding an object `obj` to a screen `scr` ----
 *
 * `positionMode` is 0 to 4, `x` 0 to 271 and `y` 0 to 479. The reader has six seconds to answer.
 * On success `screenId`, `objectId` and `objectValues` of `info` are filled in, a fourth value that
 * the reader leaves out with 0. Nothing else in `info` is ever changed. */

/** `buttonType` is 1 or 2, with data, or LCD_OBJECT_PLAIN_BUTTON, which ignores them. */
NVK_API int lcd_addButton(const char* scr, int scrLen, const char* obj, int objLen,
                          uint8_t buttonType, uint8_t positionMode, int x, int y,
                          const uint8_t* data, int dataLen, LCDEventData* info);

NVK_API int lcd_addEthernet(const char* scr, int scrLen, const char* obj, int objLen,
                            uint8_t positionMode, int x, int y, LCDEventData* info);

/** `ledValue` has four bytes. */
NVK_API int lcd_addLED(const char* scr, int scrLen, const char* obj, int objLen,
                       uint8_t positionMode, int x, int y, LCDEventData* info,
                       const uint8_t* ledValue, int ledValueLen);

/** `textOption` is 0 to 41, and `colour` has four bytes. `width` must be 1 to 272 and `height` 1 to
 * 480, although the reader is not told them. */
NVK_API int lcd_addText(const char* scr, int scrLen, const char* obj, int objLen,
                        uint8_t positionMode, int x, int y, int width, int height,
                        uint8_t textOption, const uint8_t* colour, int colourLen, const char* text,
                        int textLen, LCDEventData* info);

/** `file` names one of the reader's files, in 1 to 31 characters. */
NVK_API int lcd_addImage(const char* scr, int scrLen, const char* obj, int objLen,
                         uint8_t positionMode, int x, int y, const char* file, int fileLen,
                         LCDEventData* info);
NVK_API int lcd_addVideo(const char* scr, int scrLen, const char* obj, int objLen,
                         uint8_t positionMode, int x, int y, const char* file, int fileLen,
                         LCDEventData* info);

/** `extOption1` is 0 or 1, `extOption2` 0 to 4, and `source` has 1 to 63 characters. */
NVK_API int lcd_addExtVideo(const char* scr, int scrLen, const char* obj, int objLen,
                            uint8_t positionMode, int x, int y, uint8_t extOption1,
                            uint8_t extOption2, const char* source, int sourceLen,
                            LCDEventData* info);

/** Adds an object of any LCDObjectType, or of a type that needs only a place, and checks neither
 * the reader nor any limit. `extra` holds a text's colour (four bytes) or an external video's two
 * options; `data` the text, button data, file name or source. What the type does not use is
 * ignored, and `width` and `height` always are. Returns 5 when `info` or bytes that the type needs
 * are missing, and 10 without a reader. */
NVK_API int lcd_addItem(const char* scr, int scrLen, const char* obj, int objLen, uint8_t type,
                        uint8_t positionMode, int x, int y, int width, int height,
                        uint8_t textOption, const uint8_t* extra, int extraLen, const uint8_t* data,
                        int dataLen, LCDEventData* info, const uint8_t* ledValue, int ledValueLen);

/* ---- Changing an object; the limits are those of adding one ---- */

NVK_API int lcd_updateLabel(const char* scr, int scrLen, const char* obj, int objLen,
                            const char* label, int labelLen);
NVK_API int lcd_updateColor(const char* scr, int scrLen, const char* obj, int objLen,
                            const uint8_t* colour, int colourLen);
NVK_API int lcd_updatePosition(const char* scr, int scrLen, const char* obj, int objLen,
                               uint8_t positionMode, int x, int y);
NVK_API int lcd_removeItem(const char* scr, int scrLen, const char* obj, int objLen);

/* ---- Events and queries ---- */

/** Asks for a button event, which the reader may also push as LCD_EVENT_OBJECT. With no event
 * `*objectId` is LCD_NO_OBJECT and both names are empty. `*eventFlag` is 1 when the reply ends in
 * the byte 01, else 0. */
NVK_API int lcd_getButtonEvent(int* screenId, int* objectId, char* screenName, int* screenNameLen,
                               char* objectName, int* objectNameLen, int* eventFlag);

/** The screens, or the objects of one. `*count` is the room in `list` going in, and the number of
 * entries coming out. It stays as it was when the room does not suffice (146) and when the reply
 * holds fewer entries than it counts (10). */
NVK_API int lcd_getAllScreens(int* count, LCDObjectInfo* list);
NVK_API int lcd_getAllObjects(const char* scr, int scrLen, int* count, LCDObjectInfo* list);

/** The names that the reader lists for an object, as above; each entry's `id` is left alone. */
NVK_API int lcd_queryObjectbyName(const char* obj, int objLen, int* count, LCDObjectInfo* list);
NVK_API int lcd_queryObjectbyID(int objectId, int* count, LCDObjectInfo* list);

/** `*result` gets the byte with which the reader answers. */
NVK_API int lcd_queryScreenbyName(const char* name, int nameLen, int* result);

/** `*found` gets the byte with which the reader answers. The name is written only when that is 1.
 */
NVK_API int lcd_queryScreenbyID(int screenId, int* found, char* name, int* nameLen);

NVK_END_DECLS

#endif
