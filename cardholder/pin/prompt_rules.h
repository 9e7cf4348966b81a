// What the prompts of the different pads have in common. They answer with the UXA side's codes on
// every reader, but for their arguments.
#pragma once

#include "cardholder/pin/pin_entry.h"
#include "link/command_gates.h"

namespace nvk {

/// Whether `least` to `most` digits are a range within what the pad takes.
constexpr bool isDigitRange(int least, int most, int padLeast, int padMost) {
  return padLeast <= least && least <= most && most <= padMost;
}

// ---- Timeouts of the ZRG pads, in seconds.

/// The longest timeout of the prompts that do not send theirs, and what 0 means to some.
constexpr int kPadTimeout = 180;

/// Any timeout but 0 leaves the cardholder a few seconds.
constexpr int raisedTimeout(int timeout) {
  constexpr int kShortest = 5;
  return timeout == 0 ? 0 : std::max(timeout, kShortest);
}

/// The same, kept clear of the pad's own limit.
constexpr int boundedTimeout(int timeout) {
  constexpr int kLongest = 170;
  return std::min(raisedTimeout(timeout), kLongest);
}

/// An entry outlasts its timeout, so that the reader can report that itself.
constexpr Millis waitFor(int timeout) { return Seconds{timeout} + 1s; }

/// For the prompts to which 0 means the pad's own timeout.
constexpr Millis waitOrDefault(int timeout) {
  return waitFor(timeout != 0 ? timeout : kPadTimeout);
}

}  // namespace nvk
