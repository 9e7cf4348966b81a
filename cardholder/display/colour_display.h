// What the operations on the colour display of a TZ9120 have in common.
#pragma once

#include <initializer_list>

#include "link/command_gates.h"

namespace nvk {

constexpr ZrgCommand kClearColourDisplay{0x83, 0x0D};

/// Some refusals come with this many bytes of reason.
constexpr size_t kReasonSize = 4;

inline Gate colourDisplayGate(bool goodArguments = true) {
  return zrgCommandGate(kTz9120).arguments(goodArguments);
}

/// Sends the command, unless the gate refuses: its code is then the reply's.
inline ZrgReply askColourDisplay(const Gate& gate, ZrgCommand command, Bytes data = {}) {
  if (gate.refused()) return {gate.code()};
  return sendZrg(command, data, {.capacity = kShortReply});
}

/// Hands the caller the reason of a refusal that has one. The result is the reply's code, or 146
/// when the reason does not fit.
inline int passOnReason(const ZrgReply& reply, OutBuffer out) {
  const bool hasReason = !reply.ok() && reply.data().size() == kReasonSize;
  return hasReason && !out.store(reply.data()) ? kBufferTooSmall.zrg : reply.code;
}

/// Numbers as the display takes them: each in decimal digits, with a NUL.
inline Payload numberFields(std::initializer_list<int64_t> numbers) {
  Payload fields;
  for (const int64_t number : numbers) fields.decimal(number).u8(0);
  return fields;
}

inline bool areSwitches(std::initializer_list<int> values) {
  return std::ranges::all_of(values, isSwitch);
}

}  // namespace nvk
