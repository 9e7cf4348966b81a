/* Remote key injection. */
#ifndef NORVIK_RKI_H
#define NORVIK_RKI_H

#include "api.h"

NVK_BEGIN_DECLS

/** Reports progress and the outcome, on the key-injection thread. */
typedef void (*RKICallback)(int code, const char* text);

NVK_END_DECLS

#endif
