#pragma once

#include "link/exchange.h"

namespace nvk {

/// The frames of one reply, read one at a time, with the auto-poll thread kept aside meanwhile.
///
/// Read a series to its end even when its data are no longer wanted: a frame that is left would be
/// taken for the reply to the next command.
class FrameSeries {
 public:
  /// Sends the command and reads the first frame. Each further one is awaited for `patience`.
  FrameSeries(ZrgCommand command, Bytes data, Millis patience)
      : patience_(patience), reply_(exchangeZrg(command, data)) {}

  void next() {
    const Received received = readContinuation(patience_);
    const bool brokeOff =
        received.outcome == Received::Outcome::kNothing && !received.bytes.empty();
    reply_ = {received.failed() || brokeOff ? kFailed : kOk, received.bytes};
  }

  /// 0 when there is a frame; else the exchange's failure, or 10.
  int failure() const { return reply_.codeRequiring(kZrgHeaderSize + 1); }
  bool fellSilent() const { return reply_.ok() && reply_.bytes.empty(); }

  ZrgFrame frame() const { return reply_.frame(); }
  bool isRefusal() const { return reply_.status() != kOk && reply_.status() != kMoreFrames; }

 private:
  PollerHandOff handOff_;
  Millis patience_;
  ZrgReply reply_;
};

}  // namespace nvk
