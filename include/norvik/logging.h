/* The debug log, console progress prints and the raw-frame taps. All can show card data. */
#ifndef NORVIK_LOGGING_H
#define NORVIK_LOGGING_H

#include "api.h"

NVK_BEGIN_DECLS

/** Bits of the log level. */
enum {
  NVK_LOG_TRACE = 0x01,
  NVK_LOG_TEXT = 0x02,   /**< Messages and data dumps. */
  NVK_LOG_FRAMES = 0x10, /**< Frames to and from the reader, with time stamps. */
  NVK_LOG_NETWORK = 0x20 /**< The trace of network transfers. */
};

/** Where dumps go. Messages always go to standard output. */
enum { NVK_LOG_TO_CONSOLE = 0, NVK_LOG_TO_FILE = 1 };

/** Switches logging on. NVK_LOG_TO_FILE starts "NVK_Log_<date and time>.txt" in the working
 * directory, readable by its owner only. When that name is taken by a symbolic link or by anything
 * but a regular file, the dumps go to standard output. */
NVK_API void NVK_EnableLogging(int level, int outputType);

/** Switches logging off and closes the file. */
NVK_API void NVK_DisableLogging(void);

/** Sees one frame. Runs on the thread of the exchange and must not send a command. */
typedef void (*LogCallback)(const uint8_t* frame, int length);

/** Sets the taps for frames sent and read; either may be null. device_init and device_close clear
 * them. The send tap sees a PIN, the payload of device_verifyBackdoorKey() and the key of
 * device_loadDataEncryptionKey() as '*' bytes, in a frame with check values of its own. */
NVK_API void registerLogCallBk(LogCallback sendTap, LogCallback readTap);

/** Logs, when `level` is enabled:
 *  - NVK_LOG_FRAMES: `data` as a frame sent (`mode` 0) or read, with `format` as its label;
 *  - NVK_LOG_TEXT, `mode` 0: `format` with the further arguments;
 *  - NVK_LOG_TEXT, `mode` 1: `data` as a dump.
 * With a `file`, a line that names the origin comes first. */
NVK_API void NVK_LOG_MESSAGE(int level, const char* format, int dataLen, const uint8_t* data,
                             int mode, const char* file, int line, const char* function, ...);

/** Writes one finished record to where dumps go. */
NVK_API void NVKLog(int level, const char* text, const char* file, int line, const char* function);

/** Logs a data dump. */
NVK_API void logBytes(const uint8_t* data, int length);

/** Copies the name of the exported symbol at `address` into `out` and returns it, or returns null.
 * `out` must have room for any name in the program. */
NVK_API char* getSymbolFromAddress(const void* address, char* out);

/** Switch the console progress prints, which are the DoPrint functions, on (not 0) or off. */
NVK_API void enableLogging(int flag);
NVK_API void enableLog(int flag);

/** As printf. */
NVK_API void DoPrintF(const char* format, ...) NVK_PRINTF(1, 2);
NVK_API void DoPrintF2(const char* format, ...) NVK_PRINTF(1, 2);
NVK_API void DoPrintF3(const char* format, ...) NVK_PRINTF(1, 2);
NVK_API void DoPrintF4(const char* format, ...) NVK_PRINTF(1, 2);
NVK_API void DoPrintF4str(const char* format, const char* text);
NVK_API void DoPrintF4int(const char* format, int number);

/** Prints `format` with the bytes as hexadecimal text for its %s; nothing when there are none. */
NVK_API void DoPrintF4hex(const char* format, const uint8_t* data, int length);

/** Logs a data dump, so NVK_LOG_TEXT must be enabled too. */
NVK_API void DoPrintByteArray(const uint8_t* data, int length);

/** Switches libpos_log and libpos_log_byte_array on (not 0) or off. */
NVK_API void libpos_enable_log(int flag);

/** As printf. */
NVK_API void libpos_log(const char* format, ...) NVK_PRINTF(1, 2);

/** Logs the tag and the text as messages. */
NVK_API void libpos_logt(const char* tag, const char* text);

/** Logs a data dump, and the bytes once more as characters. */
NVK_API void libpos_log_byte_array(const uint8_t* data, int length);

NVK_END_DECLS

#endif
