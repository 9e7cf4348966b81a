// The three framings as pure functions from bytes to bytes.
#pragma once

#include <optional>

#include "support/bytes.h"
#include "support/cursor.h"
#include "support/payload.h"

namespace nvk {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;

constexpr size_t kZrgHeaderSize = 14;
constexpr size_t kZrgOverhead = 16;
constexpr size_t kUxaHeaderSize = 3;
constexpr size_t kUxaOverhead = 6;

constexpr size_t kLongestFrame = 4096;

// How much data each way of sending takes.
constexpr size_t kMostZrgData = kLongestFrame - kZrgOverhead;
constexpr size_t kMostRawZrgBytes = 4082;
constexpr size_t kMostUxaData = 2049;
constexpr size_t kMostUxaByteCommand = 1027;
constexpr size_t kMostFirmwareData = 5001;
constexpr size_t kMostEjkData = 513;

struct ZrgCommand {
  uint8_t command;
  uint8_t sub;

  constexpr bool operator==(const ZrgCommand&) const = default;
};

uint16_t crc16(Bytes data);
uint8_t lrc(Bytes data);

Payload zrgFrame(ZrgCommand command, Bytes data);
Payload zrgProtocol1Frame(ZrgCommand command, uint8_t first, uint8_t second);
Payload zrgProtocol3Frame(ZrgCommand command, Bytes data);
Payload uxaFrame(Bytes data);
Payload ejkFrame(Bytes data);

/// 0 when a UXA or EJK frame may carry the data; 4 for none, 22 for more than `most` bytes.
int checkCommandSize(Bytes data, size_t most);

/// The data of a UXA frame; nothing when it is malformed. Its check values are not examined.
std::optional<Bytes> uxaData(Bytes frame);

/// A view of bytes as a ZRG frame from a reader. A field that they do not reach reads as zero.
class ZrgFrame {
 public:
  explicit ZrgFrame(Bytes frame) : frame_(frame) {}

  bool hasMagic() const;
  bool hasProtocol3Magic() const;
  bool hasStatus() const { return size() > kStatusOffset; }

  /// Whether it has the magic and this command and status; in the reader's own frames the status
  /// is a sub-command.
  bool is(ZrgCommand kind) const {
    return hasMagic() && command() == kind.command && status() == kind.sub;
  }

  uint8_t command() const { return byteAt(frame_, kCommandOffset); }
  uint8_t status() const { return byteAt(frame_, kStatusOffset); }
  size_t announcedLength() const { return Cursor{frame_}.skip(kLengthOffset).be16(); }

  /// Whether all the announced data and the check value are there.
  bool isComplete() const { return size() >= announcedLength() + kZrgOverhead; }

  /// The announced data, as far as they lie before the last two bytes.
  Bytes data() const {
    const size_t present = size() > kZrgOverhead ? size() - kZrgOverhead : 0;
    return slice(frame_, kZrgHeaderSize, std::min(announcedLength(), present));
  }

  /// The frame without anything that follows its check value.
  Bytes announcedBytes() const { return slice(frame_, 0, announcedLength() + kZrgOverhead); }

  Bytes bytes() const { return frame_; }
  size_t size() const { return frame_.size(); }

  static constexpr size_t kCommandOffset = 10;
  static constexpr size_t kStatusOffset = 11;
  static constexpr size_t kLengthOffset = 12;

 private:
  Bytes frame_;
};

/// Closes up the buffer over the first byte of each report, and returns what is left.
Bytes withoutReportMarkers(MutableBytes reports);

/// The command of a whole frame sent as it stands, which its reply names; 0, which any frame
/// answers, for bytes that are no ZRG frame.
uint8_t commandOfFrame(Bytes frame);

/// The header of a ZRG or UXA frame, with the ACK or NAK of the latter: all that is never secret.
Bytes frameHead(Bytes frame);

/// Whether it is an EJK reader's ACK of a frame, which its LRC follows.
bool isAcceptedEjkReply(Bytes data);

}  // namespace nvk
