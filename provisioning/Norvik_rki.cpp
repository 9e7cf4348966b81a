// Starting a remote key injection.

#include <cstring>

#include "link/callbacks.h"
#include "link/gate.h"
#include "link/poslog.h"
#include "norvik/comm.h"
#include "provisioning/rki/injection.h"
#include "support/guarded.h"
#include "support/shared.h"
#include "support/worker.h"

using namespace nvk;

namespace {

constexpr int kLongestUrl = 99;

/// The application's own address of the service; empty when it has given none.
Shared<std::string> strURL;

struct InjectionRun {
  rki::Order order;
  PollerHandOff handOff;
};

void threadProc_RKI(InjectionRun& run) {
  const RKIResult result =
      guarded(RKI_RESULT_SERVICE_FAILED, [&] { return rki::inject(run.order); });
  run.handOff.end();
  s_pRKI_f(result, nullptr);
}

}  // namespace

void device_registerRKICallBk(RKICallback callback) { s_pRKI_f.set(callback); }

void device_setRKI_URL(const char* url, int length) {
  const bool isGiven = isRange(url, length, 1, kLongestUrl);
  guarded([&] { strURL.store(isGiven ? std::string{url, strnlen(url, length)} : ""); });
}

int device_startRKI(const char* caPath, int isProduction) {
  const Gate gate = Gate{}.connected().serves(kTz2140 | kBramway | kVaq2, kNotSupported);
  if (gate.refused()) return gate.code();

  return guarded(kFailed, [&] {
    InjectionRun run{{rki::Reader{gate.readerType()}, isProduction == 1, strURL.load()},
                     PollerHandOff{}};
    NVK_LOG("Create Thread\n");
    comm_setCAPath(caPath);
    const int error = startWorker([own = std::move(run)]() mutable { threadProc_RKI(own); });
    if (error == 0) return kOk;
    NVK_LOG("create thread, %s\n", std::strerror(error));
    return kFailed;
  });
}
