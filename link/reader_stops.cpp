#include "link/reader_stops.h"

#include "link/flags.h"
#include "link/poslog.h"
#include "link/reader_set.h"

namespace nvk {
namespace {

constexpr auto kSilently = "01"_hex;

/// The readers whose chip kernel has a cancel of its own.
constexpr ReaderSet kUxaKernelReaders = kTessoly | kTindral | kRkPads;

}  // namespace

ZrgReply sendCardReadStop(const ZrgOptions& options) {
  const Bytes data = cancelMode && currentReaderIs(kVaq2) ? Bytes{kSilently} : Bytes{};
  return exchangeZrg(kZrgReaderStop, data, options);
}

void stopTessolyReading(const UxaOptions& options) {
  if (exchangeUxa(kTessolyStopReading, options).isNak()) exchangeUxa(kTessolyStopReading, options);
}

void stopReaderWorkAtClose(bool chip) {
  const int type = device_getCurrentDeviceType();
  const FlagScope passesTheGate{s_cmd_flag};
  // A callback that runs during a read may close: the read is ended, and the stop is this thread's.
  const bool linkHeld = mutex_m.heldByThisThread();
  const UxaOptions uxa{.timeout = kCloseStopWait, .capacity = kShortReply, .linkHeld = linkHeld};
  if (kZrgReaders.has(type)) {
    const ZrgReply reply = sendCardReadStop(
        {.timeout = kCloseStopWait, .capacity = kShortReply, .linkHeld = linkHeld});
    if (!reply.frame().hasStatus()) NVK_LOG("The reader did not answer the stop at the close\n");
  } else if (chip && kUxaKernelReaders.has(type)) {
    exchangeUxa(kUxaChipCancel, uxa);
  } else if (chip && kHalvard.has(type)) {
    exchangeUxa(kHalvardChipCancel, uxa);
  } else if (!chip && kTessoly.has(type)) {
    stopTessolyReading(uxa);
  }
}

}  // namespace nvk
