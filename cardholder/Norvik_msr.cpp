// Starting and cancelling a swipe, and the reader's stripe buffer.

#include <cstring>

#include "cardholder/swipe_thread.h"
#include "link/gate.h"
#include "link/poslog.h"
#include "link/read_ending.h"
#include "link/reader_stops.h"
#include "norvik/config.h"
#include "norvik/keys.h"
#include "norvik/msr.h"

using namespace nvk;

namespace {

// A Tessoly keeps a swipe in its buffer while its reading mode is "2".
constexpr auto kTessolyBufferSwipes = "73 53 01 1A 01 32"_hex;
constexpr auto kTessolyKbBufferSwipes = "53 1A 01 32"_hex;
constexpr auto kTessolyArm = "73 46 50 01 30"_hex;
constexpr auto kTessolyFetch = "73 46 51 01 30"_hex;
constexpr auto kHalvardClear = "76 46 31 00 00"_hex;
constexpr auto kHalvardFetch = "76 46 30 00 00"_hex;
constexpr ZrgCommand kFlushTracks{0x17, 0x02};

constexpr Seconds kLongestTessolyHidSwipe = 30s;
constexpr Millis kTessolyReplyMargin = 2s;
constexpr Millis kTessolyCancelDelay = 300ms;

// A TZ9120 reads a stripe only for a sale, so it is given one of 1.00 on a fixed date.
constexpr int kTz9120SwipeSeconds = 60;
constexpr auto kTz9120Sale =
    "9A 03 170622  9C 01 00  9F02 06 000000000100  9F03 06 000000000000  9F21 03 171005"_hex;

std::atomic<bool> needCheckDataKeyExist{true};

/// A Tessoly is asked these before the first swipe; its answers are not needed.
void queryKeysOnce() {
  if (!needCheckDataKeyExist.exchange(false)) return;
  std::array<uint8_t, 100> status{};
  int length = lengthOf(status);
  int newFormat = 0;
  device_getKeyStatus(&newFormat, status.data(), &length);
  int swipe = 0;
  int chip = 0;
  config_getEncryptionControl(&swipe, &chip);
}

int armUxaReader(const Gate& gate) {
  if (gate.is(kHalvard)) return exchangeUxaForAck(kHalvardClear);
  if (gate.is(kTessolyKb)) return exchangeUxaForAck(kTessolyKbBufferSwipes);
  queryKeysOnce();
  if (const int failure = exchangeUxaForAck(kTessolyBufferSwipes)) return failure;
  return exchangeUxaForAck(kTessolyArm);
}

int startPolledSwipe(const Gate& gate, Seconds timeout) {
  if (gate.is(kTessolyHid)) timeout = std::min(timeout, kLongestTessolyHidSwipe);
  // The cancel of the swipe before would else switch the reader off again.
  sleepUntil(cardholderWait(), [] { return !isCancelUnderWay(); });
  const LinkWatch link;
  ReadTimeoutScope replyWait{gate.is(kTessoly) ? timeout + kTessolyReplyMargin : cardholderWait()};
  cancelMSRTransaction = false;
  if (const int failure = armUxaReader(gate)) return failure;

  PolledSwipe swipe{gate.readerType(), timeout, link, FlagScope{isMSRBusy}, std::move(replyWait)};
  return startRead("msr_startMSRSwipe",
                   [swipe = std::move(swipe)]() mutable { threadProc_Read_MSR(swipe); });
}

StartRequest swipeRequest(const Gate& gate, int seconds) {
  StartRequest request{gate.readerType(), gate.is(kTz9120) ? kTz9120SwipeSeconds : seconds,
                       Tz9120Interfaces::kStripe};
  if (gate.is(kTz9120)) request.data.bytes(kTz9120Sale);
  if (gate.is(kVaq2)) request.data.tlv(kInterfacesTag, kStripeInterface);
  return request;
}

int startZrgSwipe(const Gate& gate, int seconds) {
  DoPrintF("Executing msrStartSwipe SDK\r\n");
  const int error =
      startWorker([read = CardRead{swipeRequest(gate, seconds), kSwipeCancel},
                   type = gate.readerType()]() mutable { threadProc_Read_MSR(read, type); });
  DoPrintF("Create thread return code = 0x%x\r\n", error);
  if (error != 0) {
    printWorkerFailure("msr_startMSRSwipe", error);
    DoPrintF("Fail create thread, %s: %s\n", "msr_startMSRSwipe", std::strerror(error));
    return kFailed;
  }
  DoPrintF("Success create thread\r\n");
  DoPrintF("Thread Detach\r\n");
  return kOk;
}

/// Where the swipe's own poll and the application's fetch differ.
struct Fetch {
  size_t capacity;
  int unusable;  ///< The result for a reply that says nothing, and on a reader without the command.
  bool passesLinkFailures;
  Origin origin;
  bool endsAtSwipeCancel = false;  ///< The swipe's own poll, which the reader may leave unanswered.
};

UxaReply askForStripe(const Gate& gate, const Fetch& fetch) {
  const UxaOptions options{.capacity = fetch.capacity,
                           .endsAtSwipeCancel = fetch.endsAtSwipeCancel};
  if (gate.is(kTessolyHid)) return sendUxa(kTessolyFetch, options);
  if (gate.is(kHalvard)) return exchangeUxa(kHalvardFetch, options);
  UxaReply blank;
  blank.bytes.append(Payload{}.zeros(fetch.capacity));
  return blank;
}

int fetchStripe(const Gate& gate, OutBuffer out, const Fetch& fetch) {
  if (gate.refused()) return gate.code();
  if (gate.is(kEjkReaders)) {
    cannotProcess(gate.readerType());
    return fetch.unusable;
  }

  const UxaReply reply = askForStripe(gate, fetch);
  if (!reply.ok()) return fetch.passesLinkFailures ? reply.code : kFailed;
  if (reply.size() < 2) return fetch.unusable;
  if (reply.isNak()) {
    const int code = readerError(byteAt(reply.bytes, 1) << 8 | byteAt(reply.bytes, 2));
    if (isLogged(NVK_LOG_TEXT)) logText(fetch.origin, "Error Code %X", code);
    out.setLength(0);
    return code != kOk ? code : fetch.unusable;
  }

  if (isLogged(NVK_LOG_TEXT)) logText(fetch.origin, "MSR Data Len: %d\n", lengthOf(reply));
  logData(reply.bytes, fetch.origin);
  if (out.store(reply.bytes)) return kOk;
  out.setLength(0);
  return kBufferTooSmall.uxa;
}

}  // namespace

int msr_startMSRSwipe(int timeout) {
  const Gate gate = Gate{}
                        .connected()
                        .noAutoPoll()
                        .noPinEntry()
                        .noCardRead()
                        .noCardWait(kSwipeBusy)
                        .noCamera()
                        .arguments(inRange(timeout, 0, UINT8_MAX))
                        .serves(kSwipeReaders, kOk);
  if (gate.refused()) return gate.code();
  return gate.is(kZrgSwipeReaders) ? startZrgSwipe(gate, timeout)
                                   : startPolledSwipe(gate, Seconds{timeout});
}

int msr_cancelMSRSwipe(void) {
  const Gate gate = Gate{}.connected().outsideRead(kZrgSwipeReaders | kTessoly);
  if (gate.refused()) return gate.code();
  if (gate.is(kZrgSwipeReaders)) return cancelCardWait(kOk);

  const CardCancelScope underWay;
  cancelMSRTransaction = true;
  endPolledSwipe(gate.readerType(), kTessolyCancelDelay);
  return kOk;
}

void nvk::endPolledSwipe(int readerType, Millis pause) {
  // On other readers no swipe of the library's runs, and none is ended.
  if (!kPolledSwipeReaders.has(readerType)) return;
  // What the reader still sends of the swipe, its stripe above all, reaches no later read.
  const ReadEnding ending;
  if (!kTessoly.has(readerType)) return;
  const PollerHandOff handOff{pause};
  stopTessolyReading();
}

namespace {

int readStripe(OutBuffer out, bool endsAtSwipeCancel) {
  return fetchStripe(Gate{}.connected().arguments(out.valid(), kBadArgument.uxa), out,
                     {2 * kShortReply, kFailed, false, Origin{}, endsAtSwipeCancel});
}

}  // namespace

int msr_readMSRData(uint8_t* data, int* dataLen) { return readStripe({data, dataLen}, false); }

int nvk::pollStripe(OutBuffer out) { return readStripe(out, true); }

int msr_getMSRData(uint8_t* data, int* dataLen) {
  const OutBuffer out{data, dataLen};
  const Gate gate =
      Gate{}.connected(kNotConnected.uxa).arguments(out.valid()).noCardRead(kSwipeBusy.uxa);
  return fetchStripe(gate, out, {kShortReply, kInvalidResponse, true, Origin{}});
}

int msr_clearMSRData(void) {
  const Gate gate = Gate{}
                        .connected(kNotConnected.uxa)
                        .serves(kHalvard, kNotSupported.uxa)
                        .noPinEntry()
                        .noCardRead();
  return gate.refused() ? gate.code() : exchangeUxaForAck(kHalvardClear);
}

int msr_flushTrackData(void) {
  const Gate gate = Gate{}.connected().serves(kTz9120, kNotSupported).noCardRead();
  return gate.refused() ? gate.code() : sendZrg(kFlushTracks, {}, {.capacity = kShortReply}).code;
}
