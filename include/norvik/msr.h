/* Magnetic-stripe swipes, and the callbacks through which all card data arrive. */
#ifndef NORVIK_MSR_H
#define NORVIK_MSR_H

#include "api.h"
#include "card_data.h"

NVK_BEGIN_DECLS

/* ---- The card-data callbacks ----
 * There is one of each kind for swipes, taps, unified transactions and auto-poll. The functions
 * that end in "p" concern the pointer callback, the others the by-value one. */

/** Sets the callback; null removes it. During a switch it takes effect at the restore. */
NVK_API void msr_registerCallBk(MSRCallback callback);
NVK_API void msr_registerCallBkp(MSRCallbackP callback);

/** Saves the callback and puts a substitute in its place. Switches do not nest, and with no
 * callback to save none is in force. */
NVK_API void msr_switchCallBk(MSRCallback substitute);
NVK_API void msr_switchCallBkp(MSRCallbackP substitute);

/** Puts the saved callback back. With no switch in force this removes the callback. */
NVK_API void msr_restoreCallBk(void);
NVK_API void msr_restoreCallBkp(void);

/** For a substitute: hands a record on to the saved callback, if there is one. */
NVK_API void msr_sendCallBk(int event, CardData record);
NVK_API void msr_sendCallBkp(int event, CardData* record);

NVK_END_DECLS

#endif
