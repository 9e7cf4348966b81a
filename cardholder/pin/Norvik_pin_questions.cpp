// The questions whose answer is the reply to their command, so that the caller waits for it.

#include "cardholder/pin/pin_entry.h"
#include "cardholder/pin/pin_records.h"
#include "cardholder/pin/pin_replies.h"
#include "link/callbacks.h"
#include "link/exchange.h"
#include "link/gate.h"

using namespace nvk;

namespace {

constexpr ZrgCommand kAskCreditOrDebit{0x83, 0x42};
constexpr ZrgCommand kAskOnlinePin{0x83, 0x43};

Gate tz9120() { return Gate{}.connected(kNotConnected.zrg).serves(kTz9120, kNoSuchCommand); }

ZrgReply ask(ZrgCommand command, Bytes data, Millis wait) {
  return sendZrg(command, data, {.flags = kDeliverNotices, .timeout = wait});
}

/// Has `read` fill a record for the PIN callback. Without a callback nothing is decoded.
int deliverAnswer(auto read) {
  if (!s_pPIN_f) return kOk;
  PINData record{};
  const bool whole = read(record);
  s_pPIN_f(whole ? PIN_EVENT_DATA : PIN_EVENT_FAILED, &record);
  return whole ? kOk : kFailed;
}

}  // namespace

int pin_getPAN(int option, int timeout) {
  constexpr uint8_t kOptionBit = 0x02;
  constexpr Millis kDefaultWait = 120s;
  constexpr Millis kGrace = 3s;
  constexpr size_t kShortestAnswer = 36;
  const Gate gate = tz9120()
                        .arguments(inRange(timeout, 0, UINT16_MAX) && inRange(option, 0, 1))
                        .noCardRead()
                        .noPinEntry(kPinBusy.uxa);
  if (gate.refused()) return gate.code();

  const FlagScope busy{isPINBusy};
  const ZrgReply reply =
      ask(kPanEntryCommand, Payload{}.be16(timeout).u8(option != 0 ? kOptionBit : 0).u8(0),
          timeout != 0 ? Seconds{timeout} + kGrace : kDefaultWait);
  if (!reply.ok()) return reply.code;

  const Bytes data = wholeData(reply.frame());
  return deliverAnswer([&](PINData& record) {
    return data.size() >= kShortestAnswer && readKeyedPan(data, record);
  });
}

int pin_getEncryptedOnlinePIN(int mode, int timeout) {
  constexpr size_t kBlockSizeOfMode[] = {16, 16, 32, 16, 32};
  const Gate gate = tz9120()
                        .arguments(inRange(timeout, 0, UINT8_MAX) &&
                                   inRange(mode, 0, lengthOf(kBlockSizeOfMode) - 1))
                        .noCardRead(kSwipeBusy.uxa);
  if (gate.refused()) return gate.code();

  const ZrgReply reply = ask(kAskOnlinePin, Payload{}.u8(timeout).u8(mode).u8(0), Seconds{timeout});
  if (const int failure = reply.codeRequiring(kZrgHeaderSize)) return failure;
  return deliverAnswer([&](PINData& record) {
    return readOnlinePin(wholeData(reply.frame()), kBlockSizeOfMode[mode], record);
  });
}

int pin_promptCreditDebit(const char* optionByte, int optionPresent, const char* text,
                          int textLength, int timeout, unsigned char* reply, int* replyLength) {
  constexpr int kShortestTimeout = 2;
  constexpr int kLongestTimeout = 20;
  constexpr int kLongestText = 50;
  const OutBuffer out{reply, replyLength};
  const Gate gate =
      Gate{}
          .connected(kNotConnected.zrg)
          .serves(kVaq2, kNotAllowed.zrg)
          .require(!RK9PassThroughModeOn, kNotSupported.uxa)
          .arguments(inRange(timeout, kShortestTimeout, kLongestTimeout) &&
                     inRange(optionPresent, 0, 1) && isRange(optionByte, optionPresent) &&
                     textLength <= kLongestText && isRange(text, textLength) && out.valid())
          .noCardRead()
          .noCamera();
  if (gate.refused()) return gate.code();

  Payload data;
  data.u8(timeout).bytes(textBytes(optionByte, optionPresent)).u8(0);
  data.bytes(textBytes(text, textLength)).u8(0);
  const ZrgReply answer = ask(kAskCreditOrDebit, data, Seconds{timeout});
  if (const int failure = answer.codeRequiring(kZrgHeaderSize + 1)) return failure;
  if (out.store(answer.data())) return kOk;
  out.setLength(0);
  return kBufferTooSmall.zrg;
}
