// The application's callbacks, and the deliveries that more than one folder makes.
#pragma once

#include <atomic>
#include <mutex>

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
  void set(Callback callback) {
    const std::lock_guard lock{changing_};
    (isSwitched() ? saved_ : live_) = callback;
  }
  void setLive(Callback callback) { live_ = callback; }

  bool isSwitched() const { return saved_ != nullptr || isIntercepted_; }
  void switchTo(Callback substitute) {
    const std::lock_guard lock{changing_};
    saved_ = live_.exchange(substitute);
  }
  void switchBack() {
    const std::lock_guard lock{changing_};
    restore();
  }

  /// Calls the callback that the substitute stands in for, if there is one.
  void forward(auto&&... arguments) const {
    if (const Callback callback = saved_) callback(arguments...);
  }

  /// A switch that the library makes for one transaction. Unlike the application's, it is in force
  /// with no callback to save too, may be ended twice, and ends with the link.
  void intercept(Callback substitute) {
    const std::lock_guard lock{changing_};
    if (!isIntercepted_.exchange(true)) saved_ = live_.load();
    live_ = substitute;
  }
  void endInterception() {
    const std::lock_guard lock{changing_};
    if (isIntercepted_) restore();
  }

  /// The callback that is live when nothing is intercepted.
  Callback ofApplication() const {
    const std::lock_guard lock{changing_};
    return isIntercepted_ ? saved_ : live_;
  }

  void park() {
    endInterception();
    if (const Callback callback = live_.exchange(nullptr)) parked_ = callback;
  }
  void unpark() {
    endInterception();
    live_ = parked_.load();
  }
  void unparkIfEmpty() {
    Callback none = nullptr;
    live_.compare_exchange_strong(none, parked_);
  }

 private:
  void restore() {
    live_ = saved_.exchange(nullptr);
    isIntercepted_ = false;
  }

  mutable std::mutex changing_;  ///< Makes one step of a switch. Calls do not take it.
  std::atomic<Callback> live_{};
  std::atomic<Callback> parked_{};
  std::atomic<Callback> saved_{};
  std::atomic<bool> isIntercepted_{};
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
