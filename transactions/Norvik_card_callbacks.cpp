// The card-data callbacks. The swipe and the contactless family name the same slots.

#include "link/callbacks.h"
#include "norvik/ctls.h"
#include "norvik/msr.h"

using namespace nvk;

void msr_registerCallBk(MSRCallback callback) { s_pMSR_f.set(callback); }
void msr_switchCallBk(MSRCallback substitute) { s_pMSR_f.switchTo(substitute); }
void msr_restoreCallBk(void) { s_pMSR_f.switchBack(); }
void msr_sendCallBk(int event, CardData record) { s_pMSR_f.forward(event, record); }

void msr_registerCallBkp(MSRCallbackP callback) { s_pMSRp_f.set(callback); }
void msr_switchCallBkp(MSRCallbackP substitute) { s_pMSRp_f.switchTo(substitute); }
void msr_restoreCallBkp(void) { s_pMSRp_f.switchBack(); }
void msr_sendCallBkp(int event, CardData* record) { s_pMSRp_f.forward(event, record); }

void ctls_registerCallBk(MSRCallback callback) { msr_registerCallBk(callback); }
void ctls_switchCallBk(MSRCallback substitute) { msr_switchCallBk(substitute); }
void ctls_restoreCallBk(void) { msr_restoreCallBk(); }
// Not through msr_sendCallBk, which would put one more copy of the record on the stack.
void ctls_sendCallBk(int event, CardData record) { s_pMSR_f.forward(event, record); }

void ctls_registerCallBkp(MSRCallbackP callback) { msr_registerCallBkp(callback); }
void ctls_switchCallBkp(MSRCallbackP substitute) { msr_switchCallBkp(substitute); }
void ctls_restoreCallBkp(void) { msr_restoreCallBkp(); }
void ctls_sendCallBkp(int event, CardData* record) { msr_sendCallBkp(event, record); }
