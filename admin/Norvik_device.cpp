// Life signs, power, modes and polls.

#include "link/command_gates.h"
#include "link/exchange.h"
#include "norvik/admin.h"
#include "support/hex.h"

using namespace nvk;

namespace {

constexpr auto kUxaReboot = "78 46 49"_hex;
constexpr auto kHalvardReboot = "76 46 2E 0000"_hex;
constexpr auto kStopMode = "78 46 72 01"_hex;
constexpr auto kSleepTime = "78 46 71"_hex;
constexpr auto kHalvardCardPoll = "76 46 25 0000"_hex;

constexpr ZrgCommand kPing{0x18, 0x01};
constexpr ZrgCommand kReboot{0x77, 0x05};
constexpr ZrgCommand kPinPadPassThrough{0x63, 0x02};
constexpr ZrgCommand kNotifications{0x01, 0x07};
constexpr ZrgCommand kSystemLanguage{0xD1, 0x27};
constexpr ZrgCommand kCalibrate{0x86, 0x01};
constexpr ZrgCommand kTokenPoll{0x2C, 0x02};

constexpr auto kAllNotifications = "03"_hex;
constexpr auto kNoNotifications = "00"_hex;

constexpr int kCardStateSize = 6;
constexpr Millis kCardPollTimeout = 1000ms;

/// How much longer than the reader's own poll the host waits for its answer.
constexpr Millis kTokenPollMargin = 1000ms;

}  // namespace

int device_pingDevice(void) {
  return sendThrough(idleZrgReaderGate().excludes(kUxaReaders, kFailed), kPing);
}

int device_rebootDevice(void) {
  const Gate gate = uxaCommandGate().excludes(kDulvex, kOk).serves(kUxaSide | kVaq2, kFailed);
  if (gate.refused()) return gate.code();

  if (gate.is(kHalvard)) return exchangeUxaForAck(kHalvardReboot);
  if (gate.is(kUxaReaders) || reachesPinPad(gate)) return exchangeUxaForAck(kUxaReboot);
  return sendZrg(kReboot).code;
}

int device_enterStopMode(void) {
  const Gate gate = uxaCommandGate().serves(kRkPads);
  return gate.refused() ? gate.code() : exchangeUxaForAck(kStopMode);
}

int device_setSleepModeTime(int time) {
  const Gate gate = servingPinPadToo(uxaCommandGate().arguments(isWord(time), kBadArgument.uxa),
                                     kRkPads, kFailed);
  return gate.refused() ? gate.code() : exchangeUxaForAck(Payload{kSleepTime}.be16(time));
}

int device_enableRK9PassThrough(int enable) {
  const Gate gate = Gate{}
                        .connected()
                        .serves(kVaq2, kNotSupported)
                        .noCardRead()
                        .noCamera()
                        .arguments(isSwitch(enable));
  if (gate.refused()) return gate.code();

  const int result = sendZrg(kPinPadPassThrough, Payload{}.u8(enable)).code;
  if (result == kOk) RK9PassThroughModeOn = enable != 0;
  return result;
}

int device_enableRK7PassThrough(int enable) { return device_enableRK9PassThrough(enable); }

int device_getRK9PassThroughMode(void) { return RK9PassThroughModeOn; }

int device_getRK7PassThroughMode(void) { return RK9PassThroughModeOn; }

int device_startListenNotifications(void) {
  return sendThrough(zrgCommandGate(kVaq2), kNotifications, kAllNotifications);
}

int device_stopListenNotifications(void) {
  return sendThrough(zrgCommandGate(kVaq2), kNotifications, kNoNotifications);
}

int device_calibrateParameters(uint8_t value) {
  return sendThrough(zrgCommandGate(kTz9120), kCalibrate, std::array{value});
}

int device_setSystemLanguage(const char* language) {
  const std::string_view code = textOf(language).substr(0, 2);
  const Gate gate = idleZrgReaderGate(code == "EN" || code == "JP").serves(kEjkReaders);
  return sendThrough(gate, kSystemLanguage, asBytes(code));
}

int device_pollCardReader_Len(uint8_t* state, int* stateLen) {
  constexpr size_t kLengthOffset = 4;
  constexpr size_t kShortestReply = 7;
  const OutBuffer out{state, stateLen};
  const Gate gate = uxaCommandGate().arguments(out.valid(), kBadArgument.uxa);
  if (gate.refused()) return gate.code();

  const UxaReply reply = exchangeUxa(kHalvardCardPoll, {.timeout = kCardPollTimeout});
  if (!reply.ok()) return reply.code;
  if (reply.hasNakCode(Nak::kThreeOrSixBytes)) return reply.nakCode();

  Cursor cursor{reply.bytes};
  const Bytes data = cursor.take(cursor.skip(kLengthOffset).le16());
  if (!reply.isAck() || reply.size() < kShortestReply || !cursor.ok()) return kFailed;
  return out.store(data) ? kOk : kBufferTooSmall.uxa;
}

int device_pollCardReader(uint8_t* state) {
  int capacity = kCardStateSize;
  return device_pollCardReader_Len(state, &capacity);
}

int device_pollForToken(int timeoutMs, uint8_t* token, int* tokenLen) {
  const OutBuffer out{token, tokenLen};
  const Millis timeout{timeoutMs};
  const Gate gate = zrgCommandGate().arguments(
      timeout > 0ms && timeout / 1s <= UINT8_MAX && out.valid(), kBadArgument.zrg);
  if (gate.refused()) return gate.code();

  return sendZrg(kTokenPoll, Payload{}.u8(timeout / 1s).u8(timeout % 1s / 10ms),
                 {.timeout = timeout + kTokenPollMargin})
      .copyDataTo(out);
}
