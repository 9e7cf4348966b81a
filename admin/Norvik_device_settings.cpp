// The library's own settings.

#include "link/callbacks.h"
#include "link/gate.h"
#include "link/scopes.h"
#include "norvik/admin.h"
#include "norvik/config.h"
#include "support/worker.h"

using namespace nvk;

int device_getSDKWaitTime(void) { return sdkWaitTime; }

void device_setSDKWaitTime(int seconds) { sdkWaitTime = seconds; }

void device_setZrgUsbReadTimeoutDelay(int sliceMs, int pauseMs) {
  defaultZrgUsbReadTimeout = sliceMs;
  defaultZrgUsbReadDelay = pauseMs;
}

int device_getThreadStackSize(void) { return sdkThreadSize; }

void device_setThreadStackSize(int size) { sdkThreadSize = size; }

void device_registerCardStatusFrontSwitchCallBk(CardStatusFrontSwitchCallback callback) {
  s_pCSFS_f.set(callback);
}

int config_setCmdTimeOutDuration(int timeoutMs) {
  const Gate gate = Gate{}.connected();
  if (gate.refused()) return gate.code();

  defaultTimeout = timeoutMs;
  SetReadTimeoutInterval(s_husb, timeoutMs);
  return kOk;
}
