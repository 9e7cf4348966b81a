/* The library's settings, and asking and administering a reader.
 *
 * Every operation here returns when the reader has answered. On a reader that it does not serve it
 * returns 2 unless it names another code. An operation that "serves the PIN pad" goes to the RK9
 * behind a VAQ2 reader while RK9 pass-through is on. */
#ifndef NORVIK_ADMIN_H
#define NORVIK_ADMIN_H

#include "api.h"
#include "device.h"

NVK_BEGIN_DECLS

/* ---- Settings. They need no reader and last for the life of the process. ---- */

/** How many seconds a transaction waits for the cardholder; at first 300. */
NVK_API int device_getSDKWaitTime(void);
NVK_API void device_setSDKWaitTime(int seconds);

/** A ZRG reply is read in slices of at most `sliceMs` (at first 10), `pauseMs` (3) apart. */
NVK_API void device_setZrgUsbReadTimeoutDelay(int sliceMs, int pauseMs);

/** The stack size of the library's threads in bytes; at first 8 MiB. A thread gets at least what a
 * CardData passed by value needs, whatever is set. */
NVK_API int device_getThreadStackSize(void);
NVK_API void device_setThreadStackSize(int size);

/** Sets the card-status and front-switch callback; null removes it. device_init parks it. */
NVK_API void device_registerCardStatusFrontSwitchCallBk(CardStatusFrontSwitchCallback callback);

/* ---- Versions. A text gets a closing NUL, which needs room but does not count in its length. */

/** Writes nothing and returns 23 / 11. */
NVK_API int device_getVersion(char* version);

/** The firmware version of any reader or of the PIN pad; a Halvard Pro gives its GUID, and a Dulvex
 * returns 0 with a length of 0. 2 for a cut or unknown reply. The plain form needs 128 characters.
 */
NVK_API int device_getFirmwareVersion_Len(char* version, int* versionLen);
NVK_API int device_getFirmwareVersion(char* version);

/** The device-tree version of a VAQ2 reader. 2 in RK9 pass-through and on UXA readers, 10 on all
 * others. */
NVK_API int device_getDeviceTreeVersion(char* version, int* versionLen);

/* ---- Life signs and power ---- */

/** Returns 0 when a ZRG or EJK reader answers; 10 on UXA readers. */
NVK_API int device_pingDevice(void);

/** Restarts a UXA, EJK or VAQ2 reader or the PIN pad. A Dulvex is sent nothing and gives 0; the
 * other ZRG readers give 10. */
NVK_API int device_rebootDevice(void);

/** Puts an RK7 or RK9 into stop mode. */
NVK_API int device_enterStopMode(void);

/** Sets the time (0 to 65535) after which an RK7, an RK9 or the PIN pad sleeps. 10 on a VAQ2 reader
 * that is not in RK9 pass-through. */
NVK_API int device_setSleepModeTime(int time);

/* ---- The clock: year, month, day, hour, minute, second, each two digits in one byte ---- */

#define NVK_DATE_TIME_SIZE 6

/** Read the clock of a Tessoly HID reader (1, 3, 5), an RK7, an RK9 or the PIN pad, and set it to
 * the host's time in UTC. Each takes 400 ms more than the exchange. 11 on a VAQ2 reader that is not
 * in RK9 pass-through; 4 for a capacity below 6. */
NVK_API int device_getDateTime_Len(uint8_t* dateTime, int* dateTimeLen);
NVK_API int device_getDateTime(uint8_t* dateTime);
NVK_API int device_setDateTime(void);

/** Set and read the clock of a ZRG reader; 10 on UXA readers. `dateTimeLen` is 6, the capacity at
 * least 6. */
NVK_API int device_setRTCDateTime(const uint8_t* dateTime, int dateTimeLen);
NVK_API int device_getRTCDateTime(uint8_t* dateTime, int* dateTimeLen);

/* ---- Modes ---- */

/** Makes a VAQ2 reader forward commands to the PIN pad behind it (1), or answer them itself (0).
 * 23 / 2 on other readers. Selecting a reader ends the mode. The RK7 forms are the same. */
NVK_API int device_enableRK9PassThrough(int enable);
NVK_API int device_enableRK7PassThrough(int enable);

/** 1 while RK9 pass-through is on, else 0. */
NVK_API int device_getRK9PassThroughMode(void);
NVK_API int device_getRK7PassThroughMode(void);

/** Make a VAQ2 reader send notices of its own accord, and stop that. */
NVK_API int device_startListenNotifications(void);
NVK_API int device_stopListenNotifications(void);

/** Sets the language of a Gravik 2 reader by a text that begins with "EN" or "JP". */
NVK_API int device_setSystemLanguage(const char* language);

/** Sends the calibration command, with the given byte, to a TZ9120. */
NVK_API int device_calibrateParameters(uint8_t value);

/* ---- Polls. These are sent to whichever reader is current. ---- */

/** The card-slot state of a Halvard Pro; waits one second. The plain form needs 6 bytes. */
NVK_API int device_pollCardReader_Len(uint8_t* state, int* stateLen);
NVK_API int device_pollCardReader(uint8_t* state);

/** Has a ZRG reader wait 1 to 255999 ms for a card in its field, and waits a second longer for its
 * answer (10 after that); `token` gets the reader's answer. */
NVK_API int device_pollForToken(int timeoutMs, uint8_t* token, int* tokenLen);

/* ---- The merchant records of ZRG readers, numbered 1 to 6; 10 on UXA readers ---- */

/** Index, enabled (0 or 1), SHA-256 of the merchant id (32), URL length, URL (64, zero-padded). */
#define NVK_MERCHANT_RECORD_SIZE 99

/** Writes a record. `url` is null or has 1 to 64 characters (else 0xD05). */
NVK_API int device_setMerchantRecord(int index, int enabled, const char* merchantId,
                                     const char* url);

/** Reads a record. The plain form needs 99 bytes. */
NVK_API int device_getMerchantRecord_Len(int index, uint8_t* record, int* recordLen);
NVK_API int device_getMerchantRecord(int index, uint8_t* record);

/* ---- Lights and sounds ---- */

/** Drives the swipe LED (`index` 1) of a Tessoly reader; 10 on other UXA and on ZRG readers. `mode`
 * is 0x00, 0x01, 0x11 or 0x21, or 0x02, 0x12 or 0x22 to blink with the two times (0 to 65535). */
NVK_API int device_controlLED(uint8_t index, uint8_t mode, int onTime, int offTime);
NVK_API int device_controlLED_MSR(uint8_t mode, int onTime, int offTime);

/** Drives the chip-slot LED of a Tessoly reader; 10 on other UXA and on ZRG readers. `control` is 0
 * to 2, `interval` 0, 500, 1000 or 1500. */
NVK_API int device_controlLED_ICC(int control, int interval);

/** Sounds the beeper (`index` 1) of a Tessoly reader: frequency 1000 to 20000, duration 1 to 65535.
 */
NVK_API int device_controlBeep(int index, int frequency, int duration);

/** Sends four user-interface bytes to a ZRG reader; 10 on Dulvex I_V and UXA readers. */
NVK_API int device_controlUserInterface(const uint8_t* values);

/** Switches indicator 0 to 3 of a TZ9120 on (1) or off (0). */
NVK_API int device_controlIndicator(int indicator, int on);

/* ---- The controls of VAQ2 readers ----
 * They do not test whether the reader is busy. A reply that lacks what was asked for gives 10. */

/** Write and read the configuration of the buttons: two flags, 0 or 1, and a value of 0 to 30. */
NVK_API int device_configureButtons(uint8_t first, uint8_t second, uint8_t value);
NVK_API int device_getButtonConfiguration(uint8_t* first, uint8_t* second, uint8_t* value);

/** The three figures of the reader's memory use, in the reader's order. */
NVK_API int device_getDeviceMemoryUsageInfo(uint32_t* first, uint32_t* second, uint32_t* third);

/** Switch the blue LEDs on, with a pattern of 4 to 25 bytes or with none (length 0), and off. */
NVK_API int device_enableBlueLED(const uint8_t* pattern, int patternLen);
NVK_API int device_disableBlueLED(void);

/** Switch the yellow LED on and off. */
NVK_API int device_turnOnYellowLED(void);
NVK_API int device_turnOffYellowLED(void);

/** Sounds the buzzer. */
NVK_API int device_buzzerOnOff(void);

/** Clear the two-line display, and show 1 to 32 characters on its first line or 1 to 16 on its
 * second. */
NVK_API int device_lcdDisplayClear(void);
NVK_API int device_lcdDisplayLine1Message(const char* text, int textLen);
NVK_API int device_lcdDisplayLine2Message(const char* text, int textLen);

/** Has the reader's prompts shown outside the reader (1) or on it (0). */
NVK_API int device_enableExternalLCDMessages(int enable);

/** Switches the contactless antenna on (1) or off (0). */
NVK_API int device_enableRFAntenna(int on);

/** `*tampered` becomes 1 when the reader reports that it was tampered with, else 0. */
NVK_API int device_getTamperStatus(uint32_t* tampered);

/** Loads a CA certificate of 1 to 4076 bytes (13 for more); `kind` goes to the reader with it. */
NVK_API int device_loadCertCA(uint8_t kind, const uint8_t* certificate, int certificateLen);

NVK_END_DECLS

#endif
