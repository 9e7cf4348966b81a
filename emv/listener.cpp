#include "emv/listener.h"

#include <cstring>

#include "emv/cardholder_request.h"
#include "emv/flow.h"
#include "link/callbacks.h"
#include "link/exchange.h"
#include "link/poslog.h"
#include "link/round_trip.h"
#include "support/worker.h"
#include "transactions/card_read/card_wait.h"
#include "transactions/card_read/result.h"

namespace nvk::emv {
namespace {

constexpr Millis kReadTime = 100ms;
constexpr Millis kPauseBetweenReads = 30ms;
constexpr Millis kPauseForOthers = 50ms;
constexpr Millis kCancelWaitStep = 30ms;

constexpr int kDeadlinePassed = ZRG_STATUS_TIMEOUT;

constexpr uint8_t kUnifiedCommand = 0x02;
constexpr uint8_t kContactCommand = 0x60;

/// Up to here the status byte is success, or the sub-command of a request.
constexpr uint8_t kLastRequestStatus = kZrgPinNotice.sub;

/// The other statuses with which the unified command brings a result.
constexpr auto kResultStatuses = "23 30 57 59"_hex;

/// What a Halvard Pro sends before the TLV items of a result.
constexpr size_t kHalvardResultHeaderSize = 9;

enum class Next { kListen, kEnd };

class Listener {
 public:
  explicit Listener(StepScopes scopes) : scopes_(std::move(scopes)) {}

  void threadProc_Read_EMV() {
    NVK_LOG("EMV thread begin.\n");
    emvCallbackWaiting = false;
    while (pass() == Next::kListen) {
    }
    release();
    if (!scopes_.link.wasUnplugged()) NVK_LOG("thread end.\n");
  }

 private:
  bool is(ReaderSet readers) const { return readers.has(readerType_); }

  /// A cancel that overtook the step may have lowered the flag before it was raised.
  bool isStopped() const {
    return !running_.stands() || scopes_.link.isLost() ||
           (scopes_.cancel.sawCancel() && !isCancelCmd);
  }

  static bool othersNeedTheLink() { return s_cmd_flag || startComplete; }

  Next pass() {
    if (isStopped()) return stop();
    if (deadline_.passed()) return giveUp();
    if (othersNeedTheLink()) {
      sleepFor(kPauseForOthers);
      return Next::kListen;
    }

    sleepFor(kPauseBetweenReads);
    Received received = read();
    return isStopped() ? stop() : examine(received);
  }

  Received read() const {
    // Asked under the lock, so that no frame is taken that answers a later step.
    const LinkLock lock;
    if (othersNeedTheLink() || isStopped()) return {};
    return is(kUxaReaders) ? readUxaFrame(kReadTime) : readZrgFrame(kReadTime, kDeliverNotices);
  }

  Next examine(Received& received) {
    const Bytes frame = received.bytes;
    if (received.failed()) {
      pReadCallBack_log(frame.data(), lengthOf(frame));
      return fail(kFailed, slice(frame, is(kUxaReaders) ? 1 : 0));
    }
    if (frame.empty()) {
      if (emvCallbackWaiting) NVK_LOG("\tlistenOnThread: continue\n");
      return Next::kListen;
    }

    if (is(kUxaReaders)) return examineUxa(frame);

    announceReply(frame);
    if (frame.size() <= kZrgHeaderSize) return Next::kListen;
    // What is left of a frame that broke off would read as a result that the reader never gave.
    if (received.outcome != Received::Outcome::kFrame) return fail(kFailed, frame);
    return examineZrg(ZrgFrame{frame});
  }

  Next examineUxa(Bytes frame) {
    announceReply(frame);
    if (frame.size() <= kUxaOverhead) return Next::kListen;
    const std::optional<Bytes> data = uxaData(frame);
    if (!data) return fail(kInvalidResponse, slice(frame, 1));

    Cursor cursor{*data};
    const uint8_t first = cursor.u8();
    if (first == kNak) return fail(Cursor{cursor}.be16(), cursor.rest());
    if (first == kAck) {
      return is(kHalvard) && data->size() <= kHalvardResultHeaderSize ? Next::kEnd : finish(*data);
    }
    if (data->size() <= kUxaRequestHeaderSize) return Next::kListen;

    if (startsWith(*data, is(kHalvard) ? kHalvardDisplayRequest : kUxaDisplayRequest)) {
      const RequestForm form = is(kHalvard) ? RequestForm::kHalvard : RequestForm::kUxa;
      return catchUp(passOnRequest(*data, form));
    }
    if (startsWith(*data, is(kHalvard) ? kHalvardSwipeRequest : kUxaSwipeRequest)) {
      askForSwipe(slice(*data, kUxaRequestHeaderSize));
    }
    return Next::kListen;
  }

  /// Goes through the frames that the chip light's command has read.
  Next catchUp(Bytes frames) {
    for (Cursor cursor{frames}; !cursor.atEnd();) {
      if (isStopped()) return stop();
      const Bytes frame = cursor.take(cursor.le16());
      if (!frame.empty() && examineUxa(frame) == Next::kEnd) return Next::kEnd;
    }
    return Next::kListen;
  }

  Next examineZrg(ZrgFrame frame) {
    const ZrgCommand kind{frame.command(), frame.status()};
    const bool isUnified = kind.command == kUnifiedCommand;
    // The reader is at work on a card that is still to come, as during a tap.
    if (isUnified && kind.sub == kStatusInProgress) {
      deliverStatus(frame);
      return Next::kListen;
    }
    if (kind.sub > kLastRequestStatus) {
      const bool isResult = isUnified && contains(kResultStatuses, std::array{kind.sub});
      return isResult ? finish(frame.bytes()) : fail(wrappedStatus(kind.sub), frame.bytes());
    }

    if (kind.sub == ZRG_STATUS_OK && (isUnified || kind.command == kContactCommand)) {
      // The prompts for an outside display go on after the result.
      if (!is(kTz9120) || !extLCDMessage) return finish(frame.bytes());
      deliverResult(frame.bytes());
    } else if (kind == kZrgPinRequest || kind == kZrgPinNotice) {
      parserEMVCallback(frame.bytes().data(), lengthOf(frame), 0);
    } else if (kind == kZrgSwipeRequest) {
      askForSwipe(frame.bytes());
    }
    return Next::kListen;
  }

  void askForSwipe(Bytes data) {
    request_.callbackType = EMV_REQUEST_SWIPE;
    deliverEmvEvent({.event = EMV_EVENT_REQUEST, .data = data, .request = &request_});
  }

  void deliverResult(Bytes frame) {
    if (!s_pEMV_f) return;
    request_.callbackType = EMV_REQUEST_RESULT;
    ReplyBytes rewritten;
    rewritten.append(frame);
    processReceivedData(s_device_type, rewritten.room().data(), lengthOf(rewritten));
  }

  /// Comes before the last event of a step, from which the application may take the next. The
  /// poller stays aside until that event has been delivered.
  void release() {
    scopes_.timeout.reset();
    scopes_.handOff.endReading();
    running_.end();
  }

  Next finish(Bytes frame) {
    release();
    deliverResult(frame);
    return Next::kEnd;
  }

  /// The library's own wait is over. The reader is told to stop, before anyone else may use the
  /// link, so that nothing of this transaction reaches the next.
  Next giveUp() {
    if (!scopes_.link.isLost()) {
      const FlagScope passesTheGate{s_cmd_flag};
      if (is(kUxaReaders)) {
        stopUxaKernelWork();
      } else {
        stopReaderWork();
      }
    }
    return fail(kDeadlinePassed);
  }

  Next fail(int code, Bytes data = {}) {
    release();
    deliverEmvEvent({.event = EMV_EVENT_ERROR, .data = data, .request = &request_, .code = code});
    return Next::kEnd;
  }

  Next stop() {
    release();
    // A removal has noted the transaction already; the reader that a close left at work is told
    // to stop by the next cancel of interrupted work.
    if (scopes_.link.isLost() && !scopes_.link.wasUnplugged()) noteCloseOfChipTransaction();
    if (!is(kUxaDialect) || !scopes_.cancel.sawCancel()) return Next::kEnd;

    awaitEndOfCancel();
    // A callback that cancelled may have started anew, and would take the event for that one's.
    if (s_stopThread || scopes_.link.isLost()) return Next::kEnd;
    NVK_LOG("Transaction Cancelled\n");
    EMVTransactionData cancelled{};
    cancelled.resultCode = EMV_RESULT_CANCELLED;
    deliverEmvEvent({.event = EMV_EVENT_RESULT, .result = &cancelled});
    return Next::kEnd;
  }

  StepScopes scopes_;
  FlagScope running_{s_stopThread};
  int readerType_ = device_getCurrentDeviceType();
  Deadline deadline_{cardholderWait()};
  EMVCallbackRecord request_{};
};

}  // namespace

int startListener(StepScopes scopes) {
  const int error = startWorker(
      [listener = Listener{std::move(scopes)}]() mutable { listener.threadProc_Read_EMV(); });
  if (error == 0) return kOk;
  NVK_LOG("create thread, %s\n", std::strerror(error));
  return kFailed;
}

void awaitEndOfCancel() {
  // A thread that holds the link would be waiting for itself.
  while (isCancelUnderWay() && !mutex_m.heldByThisThread()) sleepFor(kCancelWaitStep);
}

}  // namespace nvk::emv
