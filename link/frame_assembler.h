#pragma once

#include "link/frame_walk.h"
#include "link/poslog.h"
#include "link/reader_set.h"
#include "link/usb_slot.h"
#include "support/out_buffer.h"

namespace nvk {

/// How much of a frame each input report of the current reader carries.
inline size_t currentPieceSize() {
  return currentReaderIs(kEjkReaders) ? kEjkPieceSize : kPieceSize;
}

/// Joins input reports into one frame in the caller's buffer. The caller's length counts every
/// piece that arrived; the buffer takes those that fit.
class FrameAssembler {
 public:
  FrameAssembler(OutBuffer out, Millis timeout, size_t pieceSize = currentPieceSize())
      : out_(out),
        room_(out.room()),
        pieceSize_(pieceSize),
        deadline_(timeout),
        looksOnly_(timeout <= 0ms) {
    out_.setLength(0);
  }

  /// Waits one slice for a report and adds its piece, but past the deadline no longer than the
  /// frame under way may still take. Returns what the HID layer did.
  int read(UsbSlot& slot, Millis slice) {
    fromHeldBack_ = false;
    const int count = readReport(slot, report_, std::min(slice, patience()));
    if (count > 0) addPiece();
    return count;
  }

  /// As read(), but takes first what an earlier read of the link held back: frames that came behind
  /// its own in the same reports. They count as one report that ends a frame.
  int next(UsbSlot& slot, Millis slice) {
    if (slot.heldBackSize == 0 || length_ > 0) return read(slot, slice);
    const Bytes held = Bytes{slot.heldBack}.first(slot.heldBackSize);
    length_ = wholePieces(held.size());
    stored_ = std::min(length_, room_.size());
    std::ranges::fill(room_.first(stored_), 0);
    copyCut(room_, held);
    slot.heldBackSize = 0;
    out_.setLength(length_);
    fromHeldBack_ = true;
    return static_cast<int>(report_.size());
  }

  /// Leaves what was assembled from `from` on for the next read of the link.
  void holdBack(UsbSlot& slot, size_t from) {
    const Bytes rest = withoutPadding(frame().subspan(std::min(from, stored_)));
    slot.heldBackSize = static_cast<size_t>(copyCut(slot.heldBack, rest));
  }

  /// Keeps only the `size` bytes at `from`, which were assembled, padded to whole pieces.
  void keepOnly(size_t from, size_t size) {
    dropFront(from);
    const size_t kept = std::min(size, stored_);
    std::ranges::fill(room_.subspan(kept, stored_ - kept), 0);
    length_ = stored_ = std::min(stored_, wholePieces(kept));
    out_.setLength(length_);
  }

  /// Throws away what has been assembled.
  void restart() {
    std::ranges::fill(room_.first(stored_), 0);
    length_ = stored_ = 0;
    out_.setLength(0);
  }

  /// Throws away the first `count` bytes of what has been assembled, which fits.
  void dropFront(size_t count) {
    const size_t dropped = std::min(count, stored_);
    std::copy(room_.begin() + dropped, room_.begin() + stored_, room_.begin());
    std::ranges::fill(room_.subspan(stored_ - dropped, dropped), 0);
    stored_ -= dropped;
    length_ -= dropped;
    out_.setLength(length_);
  }

  /// Pauses before the next read. A read that was given no time only looks at what has come: it
  /// takes the reports that wait one after another, and pauses only while the rest of a frame that
  /// has begun is still on its way. The drain before a command reads so within a time limit of its
  /// own, which pauses inside one long frame would use up, leaving what waits behind that frame.
  void pauseBeforeNextRead(Millis pause, bool reportCame) const {
    if (!reportCame || !looksOnly_) sleepFor(pause);
  }

  uint8_t marker() const { return report_[0]; }
  bool endsZrgFrame() const {
    return fromHeldBack_ || marker() == kZrgOnlyPiece || marker() == kZrgLastPiece;
  }
  bool endsUxaFrame() const { return fromHeldBack_ || (marker() & kUxaMoreFollows) == 0; }

  /// Whether the reports began in the middle of a frame, whose beginning an earlier read gave up:
  /// the markers of ZRG reports say where a frame begins.
  bool beganMidFrame() const {
    return !fromHeldBack_ && (firstMarker_ == kZrgMiddlePiece || firstMarker_ == kZrgLastPiece);
  }

  Bytes frame() const { return room_.first(stored_); }
  bool hasBegun() const { return length_ > 0; }
  bool fits() const { return length_ <= room_.size(); }
  bool hasOverflowed() const { return length_ > kLongestFrame + pieceSize_; }

  const Deadline& deadline() const { return deadline_; }

  /// Whether to give up. A frame that is still arriving is waited for: a worker that listens in
  /// short reads would otherwise cut in two whatever straddles the end of one. But not for longer
  /// than the longest frame takes, or a reader that trickles its reports, each just inside the
  /// longest gap, would hold the read for as many gaps as a frame has reports.
  bool hasTimedOut() const {
    if (!deadline_.passed()) return false;
    return length_ == 0 || patience() == 0ms;
  }

 private:
  /// How much longer a read may wait for the next report of a frame that has begun once the
  /// deadline has passed: up to the frame's longest gap and its longest arrival. Unbounded else.
  Millis patience() const {
    if (length_ == 0 || !deadline_.passed()) return Millis::max();
    const Instant end = std::min(lastPiece_ + kLongestGap, firstPiece_ + kLongestArrival);
    return std::max(std::chrono::ceil<Millis>(end - now()), 0ms);
  }

  static constexpr Millis kLongestGap = 100ms;
  /// A reader sends the reports of the longest frame in a fraction of this.
  static constexpr Millis kLongestArrival = 1s;

  size_t wholePieces(size_t size) const {
    return (size + pieceSize_ - 1) / pieceSize_ * pieceSize_;
  }

  void addPiece() {
    if (length_ == 0) {
      firstPiece_ = now();
      firstMarker_ = marker();
    }
    length_ += pieceSize_;
    if (fits()) stored_ += copyCut(room_.subspan(stored_), slice(report_, 1, pieceSize_));
    out_.setLength(length_);
    lastPiece_ = now();
  }

  OutBuffer out_;
  MutableBytes room_;
  size_t pieceSize_;
  Deadline deadline_;
  bool looksOnly_;
  Instant firstPiece_;
  Instant lastPiece_;
  Report report_{};
  uint8_t firstMarker_ = 0;
  bool fromHeldBack_ = false;
  size_t length_ = 0;
  size_t stored_ = 0;
};

}  // namespace nvk
