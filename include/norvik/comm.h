/* Network transfers. None needs a reader, and all return a CommResultCode.
 *
 * Each call makes a connection of its own, speaks only its own protocols (any other URL gives 20)
 * and verifies the certificate of a TLS server. The proxy variables of the environment apply.
 *
 * With NVK_LOG_NETWORK enabled, a transfer traces its commands and header lines, but no bodies, to
 * standard error. Passwords, authorization headers and tokens are masked. */
#ifndef NORVIK_COMM_H
#define NORVIK_COMM_H

#include "api.h"

NVK_BEGIN_DECLS

/** The results of this header's functions: a code space of their own. */
typedef enum CommResultCode {
  COMM_RESULT_OK = 0,
  COMM_RESULT_INIT_FAILED = 1,    /**< The transfer could not be set up. */
  COMM_RESULT_ACCEPT_TIMEOUT = 3, /**< The FTP server did not connect back in time. */
  COMM_RESULT_BAD_MAIL_URL = 4,
  COMM_RESULT_LOGIN_DENIED = 5,
  COMM_RESULT_BAD_SSL_FLAG = 6,
  COMM_RESULT_UNTRUSTED_SERVER = 7, /**< Its certificate failed verification. */
  COMM_RESULT_BAD_SENDER = 8,
  COMM_RESULT_BAD_RECIPIENTS = 9,
  COMM_RESULT_BAD_CC = 10,
  COMM_RESULT_BAD_BODY = 11,
  COMM_RESULT_BAD_URL = 12,
  COMM_RESULT_REMOTE_FILE = 13, /**< It does not exist, or the server refused to take it. */
  COMM_RESULT_LOCAL_FILE = 14,  /**< It is missing or cannot be read. */
  COMM_RESULT_BAD_METHOD = 15,
  COMM_RESULT_BAD_HEADERS = 16,
  COMM_RESULT_BAD_ASYNC_FLAG = 17,
  COMM_RESULT_TIMEOUT = 18,
  COMM_RESULT_NO_THREAD = 19,
  COMM_RESULT_FAILED = 20 /**< Any other failure. */
} CommResultCode;

/* ---- HTTP and HTTPS */

/** Stands between two header lines, as in "Accept: text/xml" NVK_HEADER_SEPARATOR "Age: 1". */
#define NVK_HEADER_SEPARATOR "\x1C"

/** Gets the next piece of an asynchronous request's answer, on that request's own thread. The bytes
 * have no closing NUL. */
typedef void (*HTTPDataCallback)(const char* data, int length);

/** Makes one request, within `timeout` seconds (0 or less: no limit). Redirections are not
 * followed, and any HTTP status counts as success.
 *
 *   method      sends `data`   the answer is
 *   "POST"      yes            the status and header lines, then the body
 *   "PATCH"     yes            the body
 *   "HEAD"      no             the status and header lines
 *   any other   no             the body
 *
 * Trailer lines, which may follow a chunked body, are no part of the answer.
 *
 * The first `headerCount` lines of `headers` are sent. `data` is sent up to its NUL; `dataLen` only
 * must not be negative. Both texts may be empty, but not null.
 *
 * With `async` 0 the call returns when the transfer has ended. The answer is then in the file
 * "response" in the working directory, readable by its owner only; a failed transfer leaves it
 * empty. There is one such file, so make one synchronous request at a time.
 *
 * With `async` 1 the call returns at once and needs its arguments no longer. The answer goes to
 * `callback`, which may be null. Nothing reports the end of the transfer or its failure.
 *
 * Returns 0, or:
 *  - 12 for a null URL or a host name that does not resolve;
 *  - 15 or 16 for a method or header lines that are null or hold a line break, or a negative count;
 *  - 11 for a null body or a negative length, and 17 for any other `async`;
 *  - 7 for an untrusted server, 18 when the time is up, and 19 when no thread can be had;
 *  - 20 for anything else. When "response" cannot be created, or is a symbolic link or anything
 *    but a regular file (a FIFO, a device), nothing has been sent and nothing waited for. */
NVK_API int comm_httpRequest(const char* url, const char* method, int timeout, const char* headers,
                             int headerCount, const char* data, int dataLen, int async,
                             HTTPDataCallback callback);

/** Asks whether a server answers a HEAD request, with whatever status, within `timeout` seconds (0
 * or less: no limit). Returns 0, 12 for a null URL, or 20. */
NVK_API int comm_pingURL(int timeout, const char* url);

/** Names a folder of CA certificates, prepared with `openssl rehash`. From then on all HTTPS
 * requests, those of key injection and the gateways too, trust these authorities and no others.
 * Null, an empty path or one of 100 characters or more goes back to the system's authorities. */
NVK_API void comm_setCAPath(const char* path);

/** Keeps a callback that is not null. The library never calls it. */
NVK_API void comm_registerV4Callback(HTTPDataCallback callback);

/* ---- FTP, FTPS and mail
 *
 * These run on the caller's thread, and verify servers against the system's authorities whatever
 * comm_setCAPath has set. `user` and `password` may be null and of any length; a line break in
 * either gives 5. There is no limit on the time of the whole transfer: connecting may take five
 * minutes, and a server that stays silent for two, before a reply or amid the data, gives 20. An
 * upload waits up to a minute for the server to close each of its two connections. */

typedef enum FTPProgressKind {
  FTP_PROGRESS_STARTED = 100, /**< The size is known and nothing has moved yet. */
  FTP_PROGRESS_RUNNING = 101,
  FTP_PROGRESS_COMPLETE = 102 /**< All bytes have moved; the call's result is still to come. */
} FTPProgressKind;

/** Gets an FTPProgressKind and the byte counts, on the thread of the transfer. `total` is 0 while
 * it is unknown, and neither count goes beyond INT32_MAX. It cannot cancel the transfer. */
typedef void (*FTPProgressCallback)(int kind, int done, int total);

/** Fetches the file at an ftp or ftps URL into `localFile`, or for null into "temp" in the working
 * directory, readable by its owner only. A local file that is not a regular file, such as a FIFO
 * or a device, is left alone, with 20. `progress` may be null.
 *
 * The local file is replaced when the first bytes arrive. A transfer that fails before then leaves
 * it alone, and one that fails later leaves it partly written.
 *
 * For a URL that begins with "ftps:", in lower case, the whole session is encrypted and the client
 * shows the certificate "clientCert.pem" with the key "privateKey.pem", both in the working
 * directory. An encrypted key needs the setting NVK_FTPS_KEY_PASSPHRASE. When either is missing
 * or not a regular file, nothing is sent and the result is 20.
 *
 * Returns 0; 12 for a null URL; 13 when there is no such file; 3, 5 or 7; else 20. */
NVK_API int comm_downloadFTP(const char* url, const char* user, const char* password,
                             const char* localFile, FTPProgressCallback progress);

/** Stores `localFile` at the URL, in the same way. Returns 0; 12 for a null URL; 14 when the local
 * file cannot be read or is not a regular file; 3, 5, 7 or 13; else 20, as when the server does not
 * let the user write. */
NVK_API int comm_uploadFTP(const char* url, const char* user, const char* password,
                           const char* localFile, FTPProgressCallback progress);

/** Sends one mail through the server at an smtp or smtps URL. With `useSSL` 1 nothing is sent
 * without TLS; with 0 the URL decides. `to` and `cc` list addresses separated by ';'. `cc` may be
 * null, and a null `subject` or `body` is replaced by a test text. The body is sent as it is, so
 * its lines should end with CR LF.
 *
 * Returns 0, or:
 *  - 4 for a null URL, and 6 for any other `useSSL`;
 *  - 8 or 9 for a null `from` or `to`, and 9 also when there is no recipient at all;
 *  - 8, 9, 10 or 20 for a line break in `from`, `to`, `cc` or `subject`;
 *  - 5, 7, or 20 for any other failure of the transfer. */
NVK_API int comm_sendEmail(const char* url, const char* user, const char* password, int useSSL,
                           const char* from, const char* to, const char* cc, const char* subject,
                           const char* body);

NVK_END_DECLS

#endif
