// The EMV callback, the reader's requests, and the cardholder's answers to them.

#include "emv/cardholder_request.h"
#include "emv/chip_light.h"
#include "emv/flow.h"
#include "link/callbacks.h"
#include "link/exchange.h"
#include "link/gate.h"
#include "link/notices.h"
#include "link/poslog.h"

using namespace nvk;
using namespace nvk::emv;

namespace {

constexpr auto kUxaDisplayAnswer = "72 49 01 06"_hex;
constexpr auto kUxaSwipeAnswer = "72 49 03 06"_hex;
constexpr auto kHalvardDisplayAnswer = "06 72 46 B0"_hex;

// The answer type that carries no selection, and what is sent for it.
constexpr int kUxaBareType = 0;
constexpr auto kUxaBareAnswer = "00"_hex;
constexpr int kZrgBareType = 4;
constexpr auto kZrgBareAnswer = "FF 00 00"_hex;

constexpr int kShortestKsn = 5;

/// Long enough for the listening thread to leave its read.
constexpr Millis kListenerPause = 150ms;

constexpr Millis kFirstDrainWait = 500ms;
constexpr Millis kDrainWait = 100ms;

RequestForm currentRequestForm(int halvardForm) {
  if (halvardForm == 1) return RequestForm::kHalvard;
  return currentReaderIs(kUxaSide) ? RequestForm::kUxa : RequestForm::kZrg;
}

Gate answerGate(const Gate& gate) {
  return gate.excludes(kDulvex, kNotSupported)
      .excludes(kChiplessReaders, kNoSuchCommand)
      .serves(kChipReaders);
}

Payload uxaAnswer(Bytes head, Bytes data) { return Payload{head}.le16(data.size()).bytes(data); }

Payload displayAnswerFrame(int readerType, int type, uint8_t selection) {
  const Payload choice = Payload{}.u8(type).le16(1).u8(selection);
  if (!kUxaReaders.has(readerType)) {
    return zrgFrame(kEmvDisplayRequest, type == kZrgBareType ? Bytes{kZrgBareAnswer} : choice);
  }
  return uxaFrame(uxaAnswer(kHalvard.has(readerType) ? kHalvardDisplayAnswer : kUxaDisplayAnswer,
                            type == kUxaBareType ? Bytes{kUxaBareAnswer} : choice));
}

enum class Turn {
  kWait,
  kJump,  ///< A display request comes from a thread that holds the link and may await the answer.
};

/// The send tap is shown `shown` in place of the frame.
int writeAnswer(Bytes frame, Bytes shown, Turn turn) {
  const FlagScope answering{s_cmd_flag};
  if (s_stopThread) sleepFor(kListenerPause);
  pSendCallBack_log(shown.data(), lengthOf(shown));

  std::optional<LinkLock> lock;
  if (turn == Turn::kWait) lock.emplace();
  return WriteUsb(s_husb, frame.data(), lengthOf(frame)) < 0 ? kFailed : kOk;
}

/// Ends when a read brings nothing, or after `longest` however long the reader goes on.
void drainInput(Millis firstWait, Millis longest) {
  const Deadline deadline{longest};
  for (Millis wait = firstWait;; wait = kDrainWait) {
    wait = std::min(wait, deadline.remaining());
    const Received stale = currentReaderIs(kUxaSide)
                               ? readUxaFrame(wait, kShortReply)
                               : readZrgFrame(wait, kDeliverNotices, kShortReply);
    NVK_LOG("read buffer\n");
    logFrameAsData(stale.bytes);
    if (stale.bytes.empty()) return;
    if (deadline.passed()) {
      NVK_LOG("The reader's input went on for too long\n");
      return;
    }
  }
}

}  // namespace

Payload nvk::emv::passOnRequest(Bytes frame, RequestForm form) {
  std::optional<EMVCallbackRecord> request = decodeRequest(frame, form);
  if (!request) return {};

  if (awaitsCardholder(*request)) emvCallbackContinueWhenNoResponse();
  Payload following = blinkAtFirstPrompt(*request);
  deliverEmvEvent({.event = EMV_EVENT_REQUEST, .data = frame, .request = &*request});
  return following;
}

void emv_registerCallBk(EMVCallback callback) { s_pEMV_f.set(callback); }
void loyalty_registerCallBk(EMVCallback callback) { s_pEMV_f.setLive(callback); }
void emv_switchCallBk(EMVCallback substitute) { s_pEMV_f.switchTo(substitute); }
void emv_restoreCallBk(void) { s_pEMV_f.switchBack(); }

void emv_sendCallBk(int readerType, int event, const uint8_t* data, int dataLen,
                    EMVTransactionData* result, EMVCallbackRecord* request, int code) {
  s_pEMV_f.forward(readerType, event, data, dataLen, result, request, code);
}

void parserEMVCallback(const uint8_t* frame, int length, int halvardForm) {
  const Bytes received = bytes(frame, length);
  if (!received.empty()) passOnRequest(received, currentRequestForm(halvardForm));
}

void emvCallbackContinueWhenNoResponse(void) { emvCallbackWaiting = true; }

int emv_callbackResponseLCD(int type, uint8_t selection) {
  const Gate gate = answerGate(Gate{});
  if (gate.refused()) return gate.code();

  const Payload frame = displayAnswerFrame(gate.readerType(), type, selection);
  return writeAnswer(frame, frame, Turn::kJump);
}

int emv_callbackResponsePIN(EMVCallbackRecord* request, const char* pinText) {
  const Gate gate = answerGate(Gate{}.arguments(request != nullptr && pinText != nullptr &&
                                                request->ksnLength <= lengthOf(request->ksn)))
                        .excludes(kUxaReaders, kNotSupported);
  if (gate.refused()) return gate.code();

  if (request->ksnLength < kShortestKsn) request->ksnLength = 0;
  const Bytes ksn = bytes(request->ksn, request->ksnLength);
  const std::string_view pin = pinText;
  Payload head = Payload{}.u8(request->pinMode).le16(ksn.size()).bytes(ksn).le16(pin.size());
  if (head.size() + pin.size() > kLongestStepCommand) return kBufferTooSmall.zrg;

  // Taps end up in logs. The masked frame has its own CRC, as the real one would betray a PIN.
  const Payload frame = zrgFrame(kZrgPinRequest, Payload{head}.text(pin));
  for (size_t digit = 0; digit < pin.size(); ++digit) head.u8('*');
  return writeAnswer(frame, zrgFrame(kZrgPinRequest, head), Turn::kWait);
}

int emv_callbackResponseMSR(const uint8_t* data, int length) {
  const Payload answer = uxaAnswer(kUxaSwipeAnswer, bytes(data, length));
  const Gate gate = Gate{}
                        .arguments(data != nullptr && length >= 0, kBadArgument.uxa)
                        .require(s_is_Connected, kNotConnected.uxa)
                        .require(answer.size() <= kLongestStepCommand, kBufferTooSmall.uxa);
  if (gate.refused()) return gate.code();

  const Payload frame = uxaFrame(answer);
  return writeAnswer(frame, frame, Turn::kWait);
}

void emv_clearBuffer(void) { drainInput(kFirstDrainWait, cardholderWait()); }

void emv_clearBuffer_Timeout(void) { drainInput(kDrainWait, cardholderWait()); }

void nvk::emv::clearBufferWithinItsFirstWait() { drainInput(kFirstDrainWait, kFirstDrainWait); }
