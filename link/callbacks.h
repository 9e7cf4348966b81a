// The application's callbacks, and the deliveries that more than one folder makes.
#pragma once

#include <atomic>

#include "norvik/camera.h"
#include "norvik/card_data.h"
#include "norvik/device.h"
#include "norvik/emv.h"
#include "norvik/firmware.h"
#include "norvik/lcd.h"
#include "norvik/logging.h"
#include "norvik/pin.h"
#include "norvik/rki.h"
#include "support/bytes.h"

namespace nvk {

/// One callback: the live one, the one parked while the link is down, and the application's that is
/// saved while a substitute is switched in.
template <typename Callback>
class CallbackSlot {
 public:
  /// Calls the live callback if there is one. It is loaded once, so a racing change is harmless.
  void operator()(auto&&... arguments) const {
    if (const Callback callback = live_) callback(arguments...);
  }
  explicit operator bool() const { return live_ != nullptr; }

  /// Registers the application's callback, behind the substitute while there is one.
  void set(Callback callback) { (isSwitched() ? saved_ : live_) = callback; }
  void setLive(Callback callback) { live_ = callback; }

  bool isSwitched() const { return saved_ != nullptr; }
  void switchTo(Callback substitute) { saved_ = live_.exchange(substitute); }
  void switchBack() { live_ = saved_.exchange(nullptr); }

  /// Calls the callback that the substitute stands in for, if there is one.
  void forward(auto&&... arguments) const {
    if (const Callback callback = saved_) callback(arguments...);
  }

  void park() {
    if (const Callback callback = live_.exchange(nullptr)) parked_ = callback;
  }
  void unpark() { live_ = parked_.load(); }
  void unparkIfEmpty() {
    Callback none = nullptr;
    live_.compare_exchange_strong(none, parked_);
  }

 private:
  std::atomic<Callback> live_{};
  std::atomic<Callback> parked_{};
  std::atomic<Callback> saved_{};
};

inline CallbackSlot<EMVCallback> s_pEMV_f;
inline CallbackSlot<MSRCallback> s_pMSR_f;
inline CallbackSlot<MSRCallbackP> s_pMSRp_f;
inline CallbackSlot<RKICallback> s_pRKI_f;
inline CallbackSlot<PINCallback> s_pPIN_f;
inline CallbackSlot<LCDCallback> s_pLCD_f;
inline CallbackSlot<CameraCallback> s_pCMR_f;
inline CallbackSlot<CardStatusFrontSwitchCallback> s_pCSFS_f;
inline CallbackSlot<FWCallback> s_pFW_f;

inline CallbackSlot<LogCallback> pSendCallBack_log;
inline CallbackSlot<LogCallback> pReadCallBack_log;

/// Parks the nine application callbacks and clears the taps.
void parkCallbacks();

/// As restoreCallbacks, but a live callback stays: any device's arrival may be passed on while the
/// link is open, and must not take the application's callbacks away.
void refillCallbacks();

/// Hands the record to the by-value callback and then to the pointer one.
void deliverCardData(CardDataEvent event, CardData& record);

struct EmvEvent {
  EMVCallbackEvent event;
  Bytes data = {};
  EMVTransactionData* result = nullptr;
  EMVCallbackRecord* request = nullptr;
  int code = 0;
};

void deliverEmvEvent(const EmvEvent& event);

}  // namespace nvk
