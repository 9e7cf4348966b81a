#include "cardholder/pin/pin_replies.h"

#include <utility>

#include "cardholder/pin/pin_records.h"
#include "link/notices.h"
#include "link/pin_inbox.h"
#include "norvik/results.h"
#include "support/hex.h"

namespace nvk {
namespace {

constexpr Verdict kIgnored{};
constexpr Verdict kForEmvCallback{.isCardholderRequest = true};

constexpr Verdict goesOnAfter(PINEvent event) { return {event, false}; }
constexpr Verdict endsWith(PINEvent event) { return {event, true}; }

/// For a result that may not have fitted.
constexpr Verdict endsWith(PINEvent event, bool isWhole) {
  return endsWith(isWhole ? event : PIN_EVENT_FAILED);
}

void clearInput(PINData& record) {
  std::ranges::fill(record.keyBytes, 0);
  std::ranges::fill(record.inputData, 0);
}

Verdict endsWithInput(Bytes input, PINData& record) {
  return endsWith(PIN_EVENT_KEY, storeField(record.inputData, record.inputLength, input));
}

// ---- UXA

constexpr uint8_t kStillWaiting = 'W';
constexpr uint8_t kEnterKey = 'E';

/// The data of a UXA frame. Those of a malformed one are empty, and match no rule.
struct UxaAnswer {
  explicit UxaAnswer(Bytes frame) : data(uxaData(frame).value_or(Bytes{})) {}

  bool isAck() const { return byteAt(data, 0) == kAck; }
  bool isKey() const { return data.size() == 1; }
  Bytes body() const { return slice(data, 1); }

  /// An ACK that brings no input yet.
  bool isProgress() const { return isAck() && (body().empty() || body()[0] == kStillWaiting); }

  Bytes data;
};

/// The event for an answer that brings nothing: a NAK with its code, or anything else.
PINEvent refusal(const UxaAnswer& answer, PINData& record) {
  Cursor cursor{answer.data};
  const bool isNak = cursor.u8() == kNak;
  const int code = cursor.be16();
  if (!isNak || !cursor.ok()) return PIN_EVENT_FAILED;
  record.errorCode = code;
  return PIN_EVENT_REFUSED;
}

/// What the PIN and the digit entries of an RK pad share; `finish` reads the input behind an ACK.
Verdict judgeRkInput(const UxaAnswer& answer, PINData& record, Verdict (*finish)(Bytes, PINData&)) {
  if (!answer.isAck() && !answer.isKey()) return endsWith(refusal(answer, record));

  clearInput(record);
  if (!answer.isAck()) {
    record.keyBytes[0] = answer.data[0];
  } else if (!answer.isProgress()) {
    return finish(answer.body(), record);
  }
  return goesOnAfter(PIN_EVENT_KEY);
}

Verdict finishRkPin(Bytes body, PINData& record) {
  return endsWith(PIN_EVENT_DATA, storeField(record.keyEntryData, record.keyEntryLength, body));
}

/// A count, and that many digits packed two to a byte.
Verdict finishRkDigits(Bytes body, PINData& record) {
  constexpr size_t kMostDigits = 32;
  Cursor cursor{body};
  const size_t count = cursor.u8();
  const Bytes packed = cursor.take((count + 1) / 2);
  if (count > kMostDigits || !cursor.ok()) return endsWith(PIN_EVENT_FAILED);
  if (count == 0) return goesOnAfter(PIN_EVENT_KEY);

  std::array<char, kMostDigits> digits{};
  writeHex(packed, digits.data());
  return endsWithInput(asBytes({digits.data(), count}), record);
}

// ---- ZRG

constexpr uint8_t kCancelledOnPad = 0x2C;
constexpr uint8_t kAbortedOnPad = 0x2D;

/// Reads the data of an answer with status 00.
using Finish = Verdict (*)(Bytes data, PINData& record);

/// The PIN captures and the FeliCa code, during which the reader may have requests of its own.
Verdict judgeSecret(ZrgFrame frame, uint8_t command, PINData& record, Finish finish) {
  if (frame.is(kEmvDisplayRequest) || frame.is(kPinRequest)) return kForEmvCallback;
  if (!frame.hasMagic() || frame.command() != command) return kIgnored;
  if (!frame.hasStatus()) return endsWith(PIN_EVENT_FAILED);

  switch (frame.status()) {
    case ZRG_STATUS_OK:
      return frame.isComplete() ? finish(frame.data(), record) : endsWith(PIN_EVENT_FAILED);
    case ZRG_STATUS_TIMEOUT: return endsWith(PIN_EVENT_TIMEOUT);
    case kCancelledOnPad:
    case kAbortedOnPad: return endsWith(PIN_EVENT_CANCELLED);
    default: return endsWith(PIN_EVENT_FAILED);
  }
}

Verdict finishPinCapture(Bytes data, PINData& record) {
  return endsWith(PIN_EVENT_DATA, readCapturedPin(data, record));
}

/// Whether status 0A with one data byte is an error code, as status 00 with one is.
enum class CodedFailure { kNo, kYes };

/// Keys, amounts and texts. `finish` gets at least two bytes.
Verdict judgeKeyed(ZrgFrame frame, PINData& record, CodedFailure coded, Finish finish) {
  if (!frame.hasMagic() || !frame.hasStatus()) return endsWith(PIN_EVENT_FAILED);
  // The late reply to some other command must not pass for the cardholder's input.
  if (frame.command() != kPadCommand) return kIgnored;
  if (frame.status() == ZRG_STATUS_TIMEOUT) return endsWith(PIN_EVENT_TIMEOUT);

  const Bytes data = wholeData(frame);
  const bool isOk = frame.status() == ZRG_STATUS_OK;
  const bool isCoded = coded == CodedFailure::kYes && frame.status() == ZRG_STATUS_FAILED;
  if (data.size() == 1 && (isOk || isCoded)) {
    record.errorCode = data[0];
    return endsWith(PIN_EVENT_REFUSED);
  }
  return isOk && !data.empty() ? finish(data, record) : endsWith(PIN_EVENT_FAILED);
}

Verdict finishAmount(Bytes data, PINData& record) {
  // A second byte of 0 or 1 is no character, but a flag before the input.
  return endsWithInput(slice(data, data[1] <= 1 ? 2 : 1), record);
}

Verdict finishFunctionKey(Bytes data, PINData& record) {
  // What `keyBytes` has no room for runs on into the fields behind it.
  const MutableBytes fields[] = {record.keyBytes, record.rawFrameBytes, record.inputData};
  Cursor keys{slice(data, 1)};
  for (const MutableBytes field : fields) copyCut(field, keys.takeUpTo(field.size()));
  return endsWith(PIN_EVENT_KEY, keys.atEnd());
}

Verdict finishText(Bytes data, PINData& record) {
  return data[0] == 0 ? endsWithInput(slice(data, 1), record) : endsWith(PIN_EVENT_FAILED);
}

}  // namespace

Verdict judgeHalvardPin(Bytes frame, PinProgress& progress) {
  const UxaAnswer answer{frame};
  return endsWith(PIN_EVENT_DATA, answer.isAck() && readHalvardPin(answer.data, progress.record));
}

Verdict judgeRkPin(Bytes frame, PinProgress& progress) {
  return judgeRkInput(UxaAnswer{frame}, progress.record, finishRkPin);
}

Verdict judgeRkDigits(Bytes frame, PinProgress& progress) {
  const UxaAnswer answer{frame};
  const Verdict verdict = judgeRkInput(answer, progress.record, finishRkDigits);
  return answer.isKey() && answer.data[0] == kEnterKey ? endsWith(PIN_EVENT_KEY) : verdict;
}

Verdict judgeRkFunctionKey(Bytes frame, PinProgress& progress) {
  const UxaAnswer answer{frame};
  if (!answer.isAck()) return goesOnAfter(refusal(answer, progress.record));

  // The first ACK confirms the request. The key follows in another, whenever it is pressed.
  if (!std::exchange(progress.acknowledged, true) || answer.body().empty()) return kIgnored;
  copyCut(progress.record.keyBytes, answer.body());
  return endsWith(PIN_EVENT_KEY);
}

Verdict judgePinCapture(Bytes frame, PinProgress& progress) {
  return ZrgFrame{frame}.is(kOtherPinRequest) ? kForEmvCallback
                                              : judgeOpenPinCapture(frame, progress);
}

Verdict judgeOpenPinCapture(Bytes frame, PinProgress& progress) {
  return judgeSecret(ZrgFrame{frame}, kPadCommand, progress.record, finishPinCapture);
}

Verdict judgeFelicaCode(Bytes frame, PinProgress& progress) {
  return judgeSecret(ZrgFrame{frame}, kFelicaCommand, progress.record, endsWithInput);
}

Verdict judgeAmount(Bytes frame, PinProgress& progress) {
  return judgeKeyed(ZrgFrame{frame}, progress.record, CodedFailure::kYes, finishAmount);
}

Verdict judgeFunctionKey(Bytes frame, PinProgress& progress) {
  return judgeKeyed(ZrgFrame{frame}, progress.record, CodedFailure::kNo, finishFunctionKey);
}

Verdict judgeText(Bytes frame, PinProgress& progress) {
  return judgeKeyed(ZrgFrame{frame}, progress.record, CodedFailure::kYes, finishText);
}

}  // namespace nvk
