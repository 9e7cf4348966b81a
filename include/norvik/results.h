/* Result codes and their texts. */
#ifndef NORVIK_RESULTS_H
#define NORVIK_RESULTS_H

#include "api.h"

NVK_BEGIN_DECLS

/** The library's results on UXA and EJK readers, and those that are the same on all readers. */
typedef enum SDKResultCode {
  SDK_RESULT_OK = 0,
  SDK_RESULT_NOT_CONNECTED = 1,
  SDK_RESULT_INVALID_RESPONSE = 2, /**< Also: the current reader lacks the command. */
  SDK_RESULT_TIMEOUT = 3,
  SDK_RESULT_BAD_ARGUMENT = 4,
  SDK_RESULT_MSR_BUSY = 5,
  SDK_RESULT_PIN_BUSY = 6,
  SDK_RESULT_CTLS_BUSY = 7,
  SDK_RESULT_EMV_BUSY = 8,
  SDK_RESULT_OTHER_BUSY = 9,
  SDK_RESULT_FAILED = 10,
  SDK_RESULT_NOT_ATTACHED = 11,
  SDK_RESULT_MONO_AUDIO = 12,
  SDK_RESULT_ALREADY_CONNECTED = 13,
  SDK_RESULT_LOW_VOLUME = 14,
  SDK_RESULT_CANCELLED = 15,
  SDK_RESULT_FIRMWARE_STRING_FORMAT = 16,
  SDK_RESULT_FIRMWARE_NOT_FOUND = 17,
  SDK_RESULT_FIRMWARE_FILE_FORMAT = 18,
  SDK_RESULT_HOST_UNREACHABLE = 19,
  SDK_RESULT_RKI_FAILED = 20,
  SDK_RESULT_MISSING_PLUGIN = 21,
  SDK_RESULT_BUFFER_TOO_SMALL = 22,
  SDK_RESULT_NOT_SUPPORTED = 23,
  SDK_RESULT_NOT_ALLOWED = 24,   /**< Not in auto-poll or pass-through mode. */
  SDK_RESULT_LOADER_STARTED = 25 /**< See device_updateFirmware. It has no text: "Unknown Code". */
} SDKResultCode;

/** Status bytes of ZRG replies, which operations return as they are, and from 146 on the library's
 * own results on ZRG readers. device_getZRGStatusCodeString knows more statuses than are named. */
typedef enum ZRGStatusCode {
  ZRG_STATUS_OK = 0x00,
  ZRG_STATUS_BAD_HEADER = 0x01,
  ZRG_STATUS_UNKNOWN_COMMAND = 0x02,
  ZRG_STATUS_UNKNOWN_SUB_COMMAND = 0x03,
  ZRG_STATUS_CRC_ERROR = 0x04,
  ZRG_STATUS_BAD_PARAMETER = 0x05,
  ZRG_STATUS_PARAMETER_NOT_SUPPORTED = 0x06,
  ZRG_STATUS_MALFORMED_DATA = 0x07,
  ZRG_STATUS_TIMEOUT = 0x08,
  ZRG_STATUS_FAILED = 0x0A,
  ZRG_STATUS_NOT_ALLOWED = 0x0B,
  ZRG_STATUS_SUB_COMMAND_NOT_ALLOWED = 0x0C,
  ZRG_STATUS_BUFFER_OVERFLOW = 0x0D,
  ZRG_STATUS_REQUEST_ONLINE = 0x23,
  ZRG_STATUS_NO_DATA = 0x60,
  ZRG_STATUS_MORE_FRAMES = 0x63,
  ZRG_STATUS_BUFFER_TOO_SMALL = 146,
  ZRG_STATUS_NOT_CONNECTED = 147,
  ZRG_STATUS_MSR_BUSY = 148,
  ZRG_STATUS_PIN_BUSY = 149,
  ZRG_STATUS_EMV_BUSY = 150,
  ZRG_STATUS_CTLS_BUSY = 151,
  ZRG_STATUS_LOADER_STARTED = 152,
  ZRG_STATUS_NO_DRIVE_SPACE = 153,
  ZRG_STATUS_CARD_INSERTED = 163,
  ZRG_STATUS_CAMERA_BUSY = 165,
  ZRG_STATUS_RKI_TIMEOUT = 257,
  ZRG_STATUS_RKI_INITIALIZATION = 258,
  ZRG_STATUS_RKI_AUTHENTICATION = 259,
  ZRG_STATUS_RKI_TR31 = 260,
  /** The EMV and firmware operations report a reader's status byte added to this. */
  ZRG_STATUS_WRAPPED = 0xD00
} ZRGStatusCode;

/** Room for any text of the two functions that write one, with its NUL. */
#define NVK_RESULT_TEXT_SIZE 126

/** The text of a library result, a UXA error code, a wrapped status or an EMV outcome; else
 * "Unknown Code". */
NVK_API const char* getResponseString(unsigned int code);

/** Writes the text of an SDKResultCode, or getResponseString's. `text` holds 122 characters. */
NVK_API void device_getResponseCodeString(int code, char* text);

/** Writes the text of a ZRGStatusCode, or getResponseString's. `text` holds 126 characters. */
NVK_API void device_getZRGStatusCodeString(int code, char* text);

NVK_END_DECLS

#endif
