#include "link/callbacks.h"

#include "link/flags.h"
#include "support/worker.h"

namespace nvk {
namespace {

static_assert(sizeof(TLVEntry) == 4'116);
static_assert(sizeof(CardData) == 1'299'468);
static_assert(sizeof(EMVTransactionData) == 65'736);
static_assert(sizeof(EMVCallbackRecord) == 5'228);
static_assert(sizeof(PINData) == 3'340);
static_assert(sizeof(LCDEventData) == 1'264);
static_assert(sizeof(CameraData) == 1'028);

// The worker's own record, the by-value call, a substitute's forwarding call, and that one's call.
static_assert(kLeastWorkerStack > 4 * sizeof(CardData));

void forEachApplicationSlot(auto action) {
  [&](auto&... slots) { (action(slots), ...); }(s_pEMV_f, s_pMSR_f, s_pMSRp_f, s_pRKI_f, s_pPIN_f,
                                                s_pLCD_f, s_pCMR_f, s_pCSFS_f, s_pFW_f);
}

// Not inlined, so that the copy takes stack only when the application asked for it.
[[gnu::noinline]] void deliverByValue(CardDataEvent event, const CardData& record) {
  s_pMSR_f(event, record);
}

}  // namespace

void parkCallbacks() {
  registerLogCallBk(nullptr, nullptr);
  forEachApplicationSlot([](auto& slot) { slot.park(); });
}

void refillCallbacks() {
  forEachApplicationSlot([](auto& slot) { slot.unparkIfEmpty(); });
}

void deliverCardData(CardDataEvent event, CardData& record) {
  if (s_pMSR_f) deliverByValue(event, record);
  s_pMSRp_f(event, &record);
}

void deliverEmvEvent(const EmvEvent& event) {
  s_pEMV_f(s_device_type.load(), event.event, event.data.data(), lengthOf(event.data), event.result,
           event.request, event.code);
}

}  // namespace nvk

using namespace nvk;

void restoreCallbacks(void) {
  forEachApplicationSlot([](auto& slot) { slot.unpark(); });
}

void registerLogCallBk(LogCallback sendTap, LogCallback readTap) {
  pSendCallBack_log.set(sendTap);
  pReadCallBack_log.set(readTap);
}
