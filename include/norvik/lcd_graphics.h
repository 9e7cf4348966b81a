/* Drawing on the colour display of a TZ9120, and reading what the cardholder does there.
 *
 * The display has 272 by 480 points. Every operation returns 147 without a reader, 2 on any other
 * reader, 5 for a bad argument, and 10 when the reply lacks what was asked for. Arguments with a
 * number for a name (`num5`, `value1`, `optionBit3`, `c0`, `f0`) go to the reader, which defines
 * them. A file name ends at its length, or at a NUL that comes first. lcd_clearDisplay is in
 * norvik/lcd.h. */
#ifndef NORVIK_LCD_GRAPHICS_H
#define NORVIK_LCD_GRAPHICS_H

#include "api.h"

NVK_BEGIN_DECLS

/** The reader names each object that it creates by this many bytes. Hand them back unchanged. */
#define LCD_ID_SIZE 4

/* ---- The display as a whole ---- */

/** Puts the display back into its initial state. */
NVK_API int lcd_resetInitialState(void);

/** Enters (1) or leaves (0) the mode in which the application draws. */
NVK_API int lcd_customDisplayMode(int mode);

/** Sets the two colours, of three bytes each, and then clears the display. */
NVK_API int lcd_setForeBackColor(const uint8_t* fore, int foreLen, const uint8_t* back,
                                 int backLen);

/** Takes a signature, and waits `timeout` + 3 seconds for it. The reader is told the low byte of
 * `timeout`, so keep that within 0 to 255. The signature itself is not handed back. */
NVK_API int lcd_captureSignature(int timeout);

/* ---- Images from the reader's files ----
 *
 * `x` is 0 to 271 and `y` 0 to 479. The reader gets one option byte: twice `option`, plus the bits
 * (each 0 or 1) at the places that they name. A sum that is no byte gives 5, and so does a file
 * name or list that ends at a NUL before its first character. */

/** Makes a file, with a name of 1 to 127 characters, the background (`enable` 1), or removes the
 * background (0; `file` may then be null). */
NVK_API int lcd_setBackgroundImage(const char* file, int fileLen, int enable);

/** Shows a file with a name of 1 to 127 characters. */
NVK_API int lcd_setDisplayImage(const char* file, int fileLen, int x, int y, int option,
                                int optionBit3, int optionBit0);

/** Shows files in turn. Their list is one text of 1 to 3,999 characters. */
NVK_API int lcd_startSlideShow(const char* files, int filesLen, int x, int y, int option,
                               int optionBit3, int optionBit4, int optionBit5, int value1,
                               int value2, int optionBit0);

/** Ends the slide show; `*outLen`, at least 4, becomes 0. When the reader refuses with four bytes
 * of reason, `out` gets those. */
NVK_API int lcd_cancelSlideShow(uint8_t* out, int* outLen);

/* ---- Objects ----
 *
 * `num6` is 0 to 18. No other number may be negative, but for the width and height of
 * lcd_displayText. `id` gets the new object's identifier: it needs room for LCD_ID_SIZE bytes. */

/** Shows a text; `num7` is 0 to 7. More than 1,900 characters give 5, and 146 is returned when the
 * text and the numbers' digits exceed 1,024 bytes: 950 characters always fit. The identifier is
 * left out when `id` is null or has too little room. */
NVK_API int lcd_displayText(int x, int y, int width, int height, int num5, int num6, int num7,
                            const char* text, uint8_t* id);
NVK_API int lcd_displayText_Len(int x, int y, int width, int height, int num5, int num6, int num7,
                                const char* text, uint8_t* id, int* idLen);

/** Shows a text of up to 3,999 characters. `width` is 0 or at least 40, `height` 0 or at least 100,
 * and `num7` 0 to 5. */
NVK_API int lcd_displayParagraph(int x, int y, int width, int height, int num5, int num6, int num7,
                                 const char* text);

/** Shows a button with a label of up to 31 characters. `c0` to `c2` and `c3` to `c5` are its two
 * colours, each part 0 to 255. */
NVK_API int lcd_displayButton(int x, int y, int width, int height, int num5, int num6, int num7,
                              const char* label, int c0, int c1, int c2, int c3, int c4, int c5,
                              uint8_t* id);
NVK_API int lcd_displayButton_Len(int x, int y, int width, int height, int num5, int num6, int num7,
                                  const char* label, int c0, int c1, int c2, int c3, int c4, int c5,
                                  uint8_t* id, int* idLen);

/** Creates an empty list. The five flags are 0 or 1. */
NVK_API int lcd_createList(int x, int y, int width, int height, int num5, int num6, int f0, int f1,
                           int f2, int f3, int f4, uint8_t* id);
NVK_API int lcd_createList_Len(int x, int y, int width, int height, int num5, int num6, int f0,
                               int f1, int f2, int f3, int f4, uint8_t* id, int* idLen);

/** Adds an item with texts of up to 127 and up to 31 characters; `flag` is 0 or 1. */
NVK_API int lcd_addItemToList(const uint8_t* listId, const char* text1, const char* text2,
                              int flag);

/** Creates an input field from a description that goes to the reader unchanged. When the reader
 * refuses with four bytes of reason, `id` gets those. */
NVK_API int lcd_createInputField(const uint8_t* spec, int specLen, uint8_t* id);
NVK_API int lcd_createInputField_Len(const uint8_t* spec, int specLen, uint8_t* id, int* idLen);

/* ---- Input ---- */

/** The selected item of a list, with a closing NUL. In the plain form `out` holds 33 characters. */
NVK_API int lcd_getSelectedListItem(const uint8_t* listId, char* out);
NVK_API int lcd_getSelectedListItem_Len(const uint8_t* listId, char* out, int* outLen);

/** What an input field holds. When the reader refuses with four bytes of reason, `out` gets those
 * (146 when they do not fit). */
NVK_API int lcd_getInputFieldValue(const uint8_t* id, uint8_t* out, int* outLen);

/** Drops the input events that the reader has collected. */
NVK_API int lcd_clearEventQueue(void);

/** Takes the next input event; the low byte of `eventParam` goes to the reader. With no event the
 * result is 0 and so is `*hasEvent`. Else that is 1, `id` and `value` get four bytes each, and
 * `data` the rest of the event, for which the plain form assumes room for 73 bytes. With 146 only
 * `data` is missing. */
NVK_API int lcd_getInputEvent(int eventParam, int* hasEvent, uint8_t* id, uint8_t* value,
                              uint8_t* data);
NVK_API int lcd_getInputEvent_Len(int eventParam, int* hasEvent, uint8_t* id, int* idLen,
                                  uint8_t* value, int* valueLen, uint8_t* data, int* dataLen);

NVK_END_DECLS

#endif
