/* Contactless transactions and their configuration. */
#ifndef NORVIK_CTLS_H
#define NORVIK_CTLS_H

#include "api.h"
#include "card_data.h"

NVK_BEGIN_DECLS

/* ---- The card-data callbacks: other names for the msr_ functions of norvik/msr.h ---- */

NVK_API void ctls_registerCallBk(MSRCallback callback);
NVK_API void ctls_registerCallBkp(MSRCallbackP callback);
NVK_API void ctls_switchCallBk(MSRCallback substitute);
NVK_API void ctls_switchCallBkp(MSRCallbackP substitute);
NVK_API void ctls_restoreCallBk(void);
NVK_API void ctls_restoreCallBkp(void);
NVK_API void ctls_sendCallBk(int event, CardData record);
NVK_API void ctls_sendCallBkp(int event, CardData* record);

NVK_END_DECLS

#endif
