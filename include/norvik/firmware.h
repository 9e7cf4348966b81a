/* Firmware update. */
#ifndef NORVIK_FIRMWARE_H
#define NORVIK_FIRMWARE_H

#include "api.h"

NVK_BEGIN_DECLS

/** Reports step `current` of `total`, on the thread that runs the update. */
typedef void (*FWCallback)(int readerType, int kind, int current, int total, int status);

NVK_END_DECLS

#endif
