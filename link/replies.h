// What an exchange brings back.
#pragma once

#include "link/codes.h"
#include "link/frames.h"
#include "support/out_buffer.h"

namespace nvk {

/// Room for the longest frame, in whole reports.
using ReplyBytes = ByteBuffer<4160>;

struct ZrgReply {
  int code = kOk;
  ReplyBytes bytes = {};  ///< The whole frame; empty when none came.

  bool ok() const { return code == kOk; }
  size_t size() const { return bytes.size(); }

  ZrgFrame frame() const { return ZrgFrame{bytes}; }
  uint8_t status() const { return frame().status(); }
  Bytes data() const { return frame().data(); }

  /// `code`, or 10 when that is 0 but the frame has fewer than `leastSize` bytes.
  int codeRequiring(size_t leastSize) const { return ok() && size() < leastSize ? kFailed : code; }

  /// Hand the data to the caller. The result is codeRequiring()'s, or 146 when they do not fit.
  int copyDataTo(OutBuffer out, size_t leastSize = kZrgHeaderSize) const;
  int copyTextTo(OutBuffer out, size_t leastSize = kZrgHeaderSize) const;
};

/// Which replies that begin with NAK carry an error code.
enum class Nak { kThreeBytes, kThreeOrSixBytes, kThreeBytesOrMore };

/// The reply to a UXA or an EJK command.
struct UxaReply {
  int code = kOk;         ///< Of the exchange alone; see acknowledgement().
  ReplyBytes bytes = {};  ///< From the ACK or NAK on.

  bool ok() const { return code == kOk; }
  size_t size() const { return bytes.size(); }

  bool isAck() const { return byteAt(bytes, 0) == kAck; }
  bool isNak() const { return byteAt(bytes, 0) == kNak; }
  int nakCode() const { return Cursor{data()}.be16(); }

  /// What follows the ACK or NAK.
  Bytes data() const { return slice(bytes, 1); }

  /// Whether it is a NAK of that form. One with the code 0 is not: it would read as success.
  bool hasNakCode(Nak form) const;

  /// The exchange's failure; else 0 for ACK, the reader's code for NAK, and `otherwise` (2).
  int acknowledgement(Nak form = Nak::kThreeBytes, int otherwise = kInvalidResponse) const;

  /// acknowledgement(), or 2 when that is 0 but the reply has fewer than `leastSize` bytes.
  int acknowledgementRequiring(size_t leastSize, Nak form = Nak::kThreeBytes) const {
    return isAck() && size() < leastSize ? kInvalidResponse : acknowledgement(form);
  }

  /// Hand the data to the caller. The result is acknowledgement()'s, or 22 when they do not fit.
  int copyDataTo(OutBuffer out, Nak form = Nak::kThreeBytes) const;
  int copyTextTo(OutBuffer out, Nak form = Nak::kThreeBytes) const;
};

/// The outcome of listening without a command.
struct Received {
  enum class Outcome {
    kFrame,
    kNothing,      ///< The time passed. `bytes` holds the start of a frame that broke off, if any.
    kInterrupted,  ///< A cancel, a close or an unplug.
    kTooLong,
  };

  Outcome outcome = Outcome::kNothing;
  ReplyBytes bytes = {};  ///< The frame as it came, without the reports' padding.

  bool failed() const { return outcome == Outcome::kInterrupted || outcome == Outcome::kTooLong; }
  ZrgFrame frame() const { return ZrgFrame{bytes}; }
};

}  // namespace nvk
