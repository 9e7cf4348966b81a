// What the opening checks of the one-command operations have in common.
#pragma once

#include <cstdint>

#include "link/exchange.h"
#include "link/gate.h"
#include "support/bytes.h"

namespace nvk {

/// For a command of the UXA protocol: without a reader it gives 1.
inline Gate uxaCommandGate() { return Gate{}.connected(kNotConnected.uxa); }

/// For a command of the ZRG protocol: without a reader it gives 147.
inline Gate zrgCommandGate() { return Gate{}.connected(kNotConnected.zrg); }

/// The same, where any other reader silently gives 2.
inline Gate zrgCommandGate(ReaderSet readers) {
  return zrgCommandGate().serves(readers, kNoSuchCommand);
}

/// The same, for a command that neither a card read nor the camera lets through.
inline Gate idleZrgReaderGate(bool goodArguments = true) {
  return zrgCommandGate()
      .noCardRead(kSwipeBusy.zrg)
      .noCamera()
      .arguments(goodArguments, kBadArgument.zrg);
}

/// Whether commands go to the PIN pad behind the reader.
inline bool reachesPinPad(const Gate& gate, ReaderSet hosts = kVaq2) {
  return gate.is(hosts) && RK9PassThroughModeOn;
}

/// Serves `readers` and the PIN pad behind a VAQ2 reader; the VAQ2 reader itself gives `refusal`.
inline Gate servingPinPadToo(const Gate& gate, ReaderSet readers, int refusal) {
  return gate.serves(readers | kVaq2).require(gate.is(readers) || reachesPinPad(gate), refusal);
}

/// Sends a command whose status is all that it answers, unless the gate refuses.
inline int sendThrough(const Gate& gate, ZrgCommand command, Bytes data = {}) {
  return gate.refused() ? gate.code() : sendZrg(command, data).code;
}

constexpr bool isSwitch(int value) { return inRange(value, 0, 1); }
constexpr bool isByte(int value) { return inRange(value, 0, UINT8_MAX); }
constexpr bool isWord(int value) { return inRange(value, 0, UINT16_MAX); }

}  // namespace nvk
