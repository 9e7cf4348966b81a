// The frames of one reply, when the reader sends it in several.
#pragma once

#include "link/exchange.h"

namespace nvk {

/// The frames of one reply, read one at a time, with the auto-poll thread kept aside meanwhile.
///
/// However long a reader goes on, a series ends after sdkWaitTime: the next frame is then a
/// failure, 10, also when the reader is silent for the short rest of that time. A series that is
/// given up before its end is read on for a short while without its data (skipRest()), so that a
/// frame that is left is not taken for the reply to the next command.
class FrameSeries {
 public:
  /// Whether more frames follow this one.
  using Continues = bool (*)(ZrgFrame);
  static bool saysMoreFollow(ZrgFrame frame) { return frame.status() == kMoreFrames; }

  /// Sends the command and reads the first frame. Each further one is awaited for `patience`.
  FrameSeries(ZrgCommand command, Bytes data, Millis patience,
              Continues continues = saysMoreFollow);

  void next();

  /// Reads the frames that are still to come and drops them, until the series ends, the reader
  /// falls silent, or kMostSkipped has passed.
  void skipRest();

  const ZrgReply& reply() const { return reply_; }

  /// 0 when there is a frame; else the exchange's failure, or 10.
  int failure() const { return reply_.codeRequiring(kZrgHeaderSize + 1); }
  bool fellSilent() const { return reply_.ok() && reply_.bytes.empty(); }

  ZrgFrame frame() const { return reply_.frame(); }
  bool isRefusal() const { return reply_.status() != kOk && reply_.status() != kMoreFrames; }

  static constexpr Millis kMostSkipped = 1000ms;

 private:
  Millis remaining() const { return limit_ - age_.elapsed(); }
  /// The limit ends the series before the reader has: a failure, whatever came so far.
  void cutShort();

  PollerHandOff handOff_;
  uint8_t command_;
  Millis patience_;
  Continues continues_;
  Deadline age_{0ms};
  Millis limit_;
  ZrgReply reply_;
};

}  // namespace nvk
