/* Remote key injection: the reader gets its keys from a service, over HTTPS.
 *
 *   group   readers                                        the service's path
 *   lrki    TZ2140 readers, unless they are of srki        /api/lrki/process
 *   srki    Bramway III and III S, and TZ2140 readers      /api/srki/process
 *           whose firmware version holds "v1.1"
 *   prki    VAQ2 readers                                   /api/prki/process
 *
 * The path is appended to the setting NVK_RKI_URL, or for the demonstration service to
 * NVK_RKI_DEMO_URL. An address that does not begin with https:// is refused, since the posts
 * carry the reader's keys. */
#ifndef NORVIK_RKI_H
#define NORVIK_RKI_H

#include "api.h"

NVK_BEGIN_DECLS

/** What an RKICallback is told. */
typedef enum RKIResult {
  /** The service has confirmed the keys. A VAQ2 reader has then been sent a closing command and has
   * not refused it; it need not have answered. */
  RKI_RESULT_OK = 0,
  RKI_RESULT_NO_REPLY = 257,      /**< The reader was silent where its data were due. */
  RKI_RESULT_READER_FAILED = 258, /**< A command failed, or its reply was unusable. */
  /** The service's address is not set, a post failed or an answer was unusable, as one whose
   * body is more than 1 MiB is. On a VAQ2 reader, any other failure after the first post too. */
  RKI_RESULT_SERVICE_FAILED = 259,
  RKI_RESULT_REFUSED = 260, /**< The service did not confirm the keys (lrki and srki). */
  RKI_RESULT_PROGRESS = 261,
  /** The service's address does not begin with https://, so keys would cross in the clear. Nothing
   * has been sent to the reader or the service. */
  RKI_RESULT_INSECURE_ADDRESS = 262
} RKIResult;

/** Gets RKI_RESULT_PROGRESS with each line of the conversation, and at the end exactly one other
 * RKIResult with a null text. Runs on the key-injection thread. Only the last call may send
 * commands or start another injection. */
typedef void (*RKICallback)(int code, const char* text);

/** Sets the callback; null clears it. */
NVK_API void device_registerRKICallBk(RKICallback callback);

/** Gives the whole address, with its path, to which lrki and srki readers post in place of either
 * setting. VAQ2 readers never use it. Null, or a length outside 1 to 99, goes back to the settings.
 */
NVK_API void device_setRKI_URL(const char* url, int length);

/** Starts an injection and returns at once; the outcome goes to the callback. With `isProduction` 1
 * the keys come from the production service, and otherwise from the demonstration service.
 *
 * `caPath` is passed to comm_setCAPath, and so holds for later HTTPS requests too. Each of the
 * three posts may take 30 seconds. Auto-polling pauses until the end; start no other work and no
 * second injection before then. A failure undoes nothing that the reader has already taken.
 *
 * Returns 0; 1 / 147 without a reader; 23 / 2 for a reader of no group; 10 when no thread can be
 * had. */
NVK_API int device_startRKI(const char* caPath, int isProduction);

NVK_END_DECLS

#endif
