// Delivering the result of a chip transaction's step, and taking the next step automatically.

#include <cstring>

#include "link/callbacks.h"
#include "link/codes.h"
#include "link/flags.h"
#include "link/frames.h"
#include "link/poslog.h"
#include "link/scopes.h"
#include "support/hex.h"
#include "support/worker.h"
#include "transactions/card_data/emv_result.h"

using namespace nvk;

namespace {

constexpr ReaderSet kReadersWithResults =
    kTessolyHid | kHalvard | kTindral | kDulvexIV | kTz2140 | kTz9120 | kVaq2;

constexpr size_t kShortestResult = 4;

// The one-byte events of a TZ9120. The mark asks for the code 0 in place of the event's own byte.
constexpr uint8_t kEventMark = 0x80;
constexpr auto kSignatureOrPinEvents = "31 32"_hex;
constexpr uint8_t kUncodedEvent = 0x03;

struct StepKind {
  const char* name;
  const char* threadName;
  int (*take)();
};

constexpr StepKind kAuthenticate{"Authenticate", "threadAuthenticate",
                                 [] { return emv_authenticateTransaction(nullptr, 0); }};

constexpr StepKind kComplete{"Complete", "threadComplete", [] {
                               constexpr auto kApproved = "30 30"_hex;
                               return emv_completeTransaction(0, kApproved.data(),
                                                              lengthOf(kApproved), nullptr, 0,
                                                              nullptr, 0, nullptr, 0);
                             }};

/// A step that belongs to the transaction which was under way at its construction.
class AutomaticStep {
 public:
  void take(const StepKind& kind) const {
    if (!isWanted() || s_stopThread.lastRaising() != listener_) return;
    NVK_LOG("\t%s Transaction;\n", kind.name);
    const int result = kind.take();
    if (result == kOk || result == kMoreFrames || !isWanted()) return;
    NVK_LOG("%s error>\n", kind.threadName);
    reportFailure(result);
  }

  void start(const StepKind& kind) const {
    const int error =
        startWorker([step = *this, &kind, handOff = PollerHandOff{}] { step.take(kind); });
    if (error == 0) return;
    NVK_LOG("create thread, %s\n", std::strerror(error));
    reportFailure(kFailed);
  }

 private:
  bool isWanted() const { return !link_.isLost() && !cancel_.sawCancel(); }

  /// Tidies up first, since the application may take its next step from the event.
  void reportFailure(int result) const {
    s_stopThread.lower(listener_);
    if (!s_stopThread) emv_clearBuffer();
    deliverEmvEvent({.event = EMV_EVENT_ERROR,
                     .code = currentReaderIs(kUxaSide) ? result : result | ZRG_STATUS_WRAPPED});
  }

  LinkWatch link_;
  CancelWatch cancel_;
  Flag::Raising listener_ = s_stopThread.lastRaising();
};

void deliverWithResultRequest(EmvEvent event) {
  EMVCallbackRecord request{};
  request.callbackType = EMV_REQUEST_RESULT;
  event.request = &request;
  deliverEmvEvent(event);
}

/// Whether the byte was one of those events. It loses its mark either way.
bool deliverTz9120Event(uint8_t& byte) {
  const bool isMarked = (byte & kEventMark) != 0;
  byte &= ~kEventMark;
  const Bytes frame{&byte, 1};
  const bool hasCode = contains(kSignatureOrPinEvents, frame);
  if (!hasCode && byte != kUncodedEvent) return false;
  deliverWithResultRequest(
      {.event = EMV_EVENT_REQUEST, .data = frame, .code = hasCode && !isMarked ? byte : 0});
  return true;
}

const StepKind* automaticStepAfter(int outcome) {
  if (outcome == EMV_RESULT_AUTHENTICATE && emv_getAutoAuthenticateTransaction() != 0) {
    return &kAuthenticate;
  }
  const bool completes = outcome == EMV_RESULT_GO_ONLINE && emv_getAutoCompleteTransaction() != 0;
  return completes ? &kComplete : nullptr;
}

void deliverResult(int readerType, MutableBytes frame) {
  NVK_LOG("processReceivedData step2\n");
  EMVTransactionData record{};
  const std::optional<int> outcome = parseEmvResult(readerType, frame, record);
  if (!outcome) return;

  // Before the callback, which may cancel the transaction or go on with it itself.
  const AutomaticStep next;
  const StepKind* const following = automaticStepAfter(*outcome);
  NVK_LOG("processReceivedData step3\n");
  deliverWithResultRequest({.event = EMV_EVENT_RESULT, .data = slice(frame, 1), .result = &record});

  if (following != nullptr) next.start(*following);
}

}  // namespace

void processReceivedData(int readerType, uint8_t* frame, int length) {
  const MutableBytes reply = mutableBytes(frame, length);
  const bool isTz9120 = kTz9120.has(readerType);
  if (reply.size() < (isTz9120 ? 1 : kShortestResult) || !kReadersWithResults.has(readerType)) {
    return;
  }

  NVK_LOG("processReceivedData step1\n");
  if (reply.front() == kNak) {
    deliverWithResultRequest(
        {.event = EMV_EVENT_ERROR, .data = slice(reply, 1), .code = kInvalidResponse});
  } else if (reply.size() > 1 || !deliverTz9120Event(reply.front())) {
    deliverResult(readerType, reply);
  }
}

void* threadAuthenticate(void* /*unused*/) {
  AutomaticStep{}.take(kAuthenticate);
  return nullptr;
}

void* threadComplete(void* /*unused*/) {
  AutomaticStep{}.take(kComplete);
  return nullptr;
}
