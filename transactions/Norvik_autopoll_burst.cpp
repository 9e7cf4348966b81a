// Switching a reader's poll, burst and pass-through modes.

#include "link/exchange.h"
#include "link/gate.h"
#include "norvik/transaction.h"
#include "support/hex.h"
#include "transactions/auto_poll/poller.h"

using namespace nvk;

namespace {

constexpr ZrgCommand kSetPollMode{0x01, 0x01};
constexpr ZrgCommand kSetConfiguration{0x04, 0x00};
constexpr ZrgCommand kPassThrough{0x2C, 0x01};
constexpr ZrgCommand kEnhancedPassThrough{0x2C, 0x11};

constexpr auto kBurstTag = "FF F7"_hex;
constexpr auto kVaq2BurstTag = "DF EE 7E"_hex;

constexpr int kAutoPoll = 0;

constexpr ReaderSet kNeverPush = kUxaReaders | kTz9120;

Gate connected() { return Gate{}.connected(kNotConnected.zrg); }

/// Goes on with the checks that all modes share; `lacking` are the readers without the mode.
Gate modeGate(const Gate& opening, ReaderSet lacking) {
  return opening.excludes(lacking, kFailed).serves(kZrgReaders);
}

Gate idle(const Gate& opening = connected()) {
  return opening.noCardRead(kSwipeBusy.zrg).noCamera();
}

int send(ZrgCommand command, Bytes data) {
  return sendZrg(command, data, {.capacity = kShortReply}).code;
}

int setPassThrough(const Gate& opening, bool on) {
  const Gate gate = modeGate(opening, kUxaReaders);
  if (gate.refused()) return gate.code();
  if (const int failure = send(kPassThrough, Payload{}.u8(on ? 1 : 0))) return failure;
  PassThroughModeOn = on;
  return kOk;
}

}  // namespace

int device_setPollMode(int mode) {
  const Gate gate = modeGate(idle(), kNeverPush);
  if (gate.refused()) return gate.code();
  if (const int failure = send(kSetPollMode, Payload{}.u8(mode))) return failure;

  AutoPollOn = mode == kAutoPoll;
  if (mode == kAutoPoll) return startAutoPoll("device_setPollMode");
  if (!gate.is(kVaq2)) stopAutoPollThread();  // A VAQ2 reader sends notices in any mode.
  return kOk;
}

int device_setBurstMode(int mode) {
  const Gate opening =
      idle(connected().arguments(inRange(mode, 0, 1), wrappedStatus(kBadArgument.zrg)));
  const Gate gate =
      modeGate(opening, kNeverPush).require(mode == 0 || !opening.is(kBramwayS), kNoSuchCommand);
  if (gate.refused()) return gate.code();

  const Bytes tag = gate.is(kVaq2) ? Bytes{kVaq2BurstTag} : Bytes{kBurstTag};
  if (const int failure = send(kSetConfiguration, Payload{}.tlv(tag, lowByte(mode)))) {
    return failure;
  }
  BurstModeOn = mode == 1;
  return kOk;
}

int device_passthroughOnICC(void) { return setPassThrough(idle(), true); }

int device_passthroughOffICC(void) { return setPassThrough(idle().excludes(kDulvex, kOk), false); }

int device_enablePassThrough(int on) {
  return on != 0 ? device_passthroughOnICC() : device_passthroughOffICC();
}

int device_enhancedPassthrough(const uint8_t* data, int dataLen) {
  const Gate gate = modeGate(idle(connected().arguments(isRange(data, dataLen), kBadArgument.zrg)),
                             kAllReaders - kEjkReaders - kTz9120);
  return gate.refused() ? gate.code() : send(kEnhancedPassThrough, bytes(data, dataLen));
}
