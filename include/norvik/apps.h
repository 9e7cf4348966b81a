/* Applications that run on a VAQ2 reader. On any other reader these return 2.
 *
 * A name or path is what comes before its first NUL within its length, or the whole length when
 * it has none; its limits count those characters. An application's name has 2 to 128 of them:
 * any other gives 5 and sends nothing. */
#ifndef NORVIK_APPS_H
#define NORVIK_APPS_H

#include "api.h"

NVK_BEGIN_DECLS

/** Sends the package in the host file `path` (at least 4 characters) to the reader. With a
 * `nameLen` of 0 it goes with an empty name, and `name` is not read. Returns 10 when the file
 * cannot be read, is empty or has more than 16 MiB. When a block fails, those before it stay on
 * the reader. */
NVK_API int device_rrcDownloadApp(const char* path, int pathLen, const char* name, int nameLen);

/** Install, run and uninstall an application. They wait for the command timeout or, when that is
 * longer, 1 ms for every 13 bytes of the last package that ended in a partial block. */
NVK_API int device_rrcInstallApp(const char* name, int nameLen);
NVK_API int device_rrcRunApp(const char* name, int nameLen);
NVK_API int device_rrcUninstallApp(const char* name, int nameLen);

/** Open and close the reader's application connection. */
NVK_API int device_rrcConnect(void);
NVK_API int device_rrcDisconnect(void);

NVK_END_DECLS

#endif
