/* Firmware update. */
#ifndef NORVIK_FIRMWARE_H
#define NORVIK_FIRMWARE_H

#include "api.h"

NVK_BEGIN_DECLS

/** What the firmware callback reports. */
typedef enum FWEvent {
  FW_EVENT_STEP = 2,      /**< A step of the transfer finished or failed. */
  FW_EVENT_INSTALLING = 3 /**< The reader has the whole package and installs it. */
} FWEvent;

/** The callback's status for a step that succeeded. A failed one has the update's result. */
enum { FW_STEP_DONE = 43 };

/** Reports step `current` of `total` (for a script: per cent); `kind` is an FWEvent. Runs on the
 * thread that runs the update, between two commands, and must send no command of its own. UXA
 * readers report nothing. */
typedef void (*FWCallback)(int readerType, int kind, int current, int total, int status);

/** Sets the firmware callback; null removes it. Call it after device_init. */
NVK_API void device_registerFWCallBk(FWCallback callback);

/** Sends a firmware image to the current reader and returns when that has ended, which can take
 * minutes. The image is only read. The reader and `fileName` decide what it must be:
 *
 *  - Halvard Pro (6, 29): 4,000 to 1,044,736 bytes, with a name of 20 characters that begins "HJ ".
 *    Only this reader takes `startOption` (0 to 255) and `startData` (up to 511 bytes, or none).
 *  - Tessoly HID and Tindral (1, 3, 5, 7, 28): a record image made for that reader (else 2), with
 *    records of up to 2,044 bytes (else 22, and nothing is sent). It needs the setting
 *    NVK_LOADER_ENTRY, 13 bytes as hexadecimal text (else 4).
 *  - VAQ2, a name with ".fm", by the first of these that it contains:
 *      "rt1050", "ext_fw" or "ext_dt" in either case   firmware or data of the co-processor
 *      "_Motor_"                                       motor controller, Intel HEX with CR LF
 *      "_l2" or "_DT_"                                 a kernel or device-tree file
 *      none of them                                    the main firmware
 *  - VAQ2, any other name with ".pk": a package. An interrupted transfer goes on where the reader
 *    says it stopped. The call waits a minute for the installation but does not learn its outcome.
 *  - VAQ2 with any other name, and 11-15, 17-19, 30-33: a script. Its lines each end with a NUL;
 *    those that are not script commands are passed over. It may restart the reader once, with one
 *    "SLEEP" line before its end; a script with more is refused before anything is sent. It must
 * end with an "END>" line or the command C7-16 that leaves the loader, before any SEND line that is
 * not a whole frame a command can carry: else it is cut short, and refused. A reader that answers
 * the restart command C7-41 that it runs its loader already, as after an update that failed there,
 * is not restarted: the same call goes on with the lines after the restart. So a failed script
 * update is finished by calling again.
 *
 * Results:
 *  - 25 / 152: the reader restarts into its loader. Pass the plug events to winCallback, wait until
 *    the reader is back, and call again with the same image and name. For a main image, a VAQ2
 *    reader that runs its loader already, as after an update that failed there, is not restarted:
 *    152 comes at once, and no plug event follows, so call again straight away.
 *  - 4 / 10: the image is malformed, cut short or too large, or a script would restart the reader
 *    twice. Nothing has been sent, nothing is reported, and an update under way is left as it
 *    was, for the right image to finish.
 *  - 10: the reader did not answer as it should, or the link was closed or lost meanwhile.
 *  - 0xD00 plus a status byte, or a UXA error code: the reader refused a command.
 *  - 23 / 2: this reader cannot be updated.
 *
 * No busy flag is checked: end card and PIN work first. Failures are printed on standard output. */
NVK_API int device_updateFirmware(const uint8_t* image, int imageLen, const char* fileName,
                                  int startOption, const uint8_t* startData, int startDataLen);

/** Sends an image of 256 to 1,044,736 bytes to a Halvard Pro (23 on other readers) that has had the
 * start command already. `classText` is "76" for a "HJ MAX APP V" image, else "72". */
NVK_API int updateFirmware(const uint8_t* image, int imageLen, const char* classText);

/* ---- Chaining scripts ---- */

typedef struct ScriptTransition {
  int32_t result; /**< -1 ends a list of fewer than five. */
  char next[20];  /**< The name, with its NUL, of the script that follows; empty for none. */
} ScriptTransition;

typedef struct ScriptRecord {
  char name[180];
  ScriptTransition transitions[5];
} ScriptRecord;

/** Looks up which script follows record `*current` of the `count` in `table` after `result`. `next`
 * (20 characters) gets its name and `*current` its index; when none follows, `next` is empty.
 * Returns 0, or 10 for a bad argument and for a name that no record has (`*current` is then
 * `count`). */
NVK_API int getNextScript(const ScriptRecord* table, int* current, int count, int result,
                          char* next);

NVK_END_DECLS

#endif
