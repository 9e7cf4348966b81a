// Where each frame ends among the reports of a read. A reader may send several frames in one set
// of reports, and pads the last report with zeros: a frame ends where its length field says, and
// only the bytes that truly came, not that padding, make it whole.
#pragma once

#include "link/frames.h"

namespace nvk {

/// The first frame of what a read assembled.
struct FirstFrame {
  /// Up to where its length field says that it ends; for a frame of a kind that announces no
  /// length, all that came, without the padding. Empty when nothing but padding is left.
  Bytes bytes;
  /// Whether all of it came. A frame that broke off inside its reports is no frame.
  bool isWhole = true;
};

FirstFrame firstFrameOf(Bytes assembled);

/// Calls `place` with each frame of what a read assembled, in the order in which they came, until
/// it returns false, nothing is left but padding, or a frame is not whole: then `place` gets that
/// frame, the last. `place(frame, offset)` gets the frame and where it begins.
void forEachFrame(Bytes assembled, auto place) {
  for (size_t at = 0;;) {
    const FirstFrame first = firstFrameOf(slice(assembled, at));
    if (first.bytes.empty() || !place(first, at) || !first.isWhole) return;
    at += first.bytes.size();
  }
}

/// Takes the reports' zero padding off what was read: what follows the last whole frame. Zeros that
/// belong to a frame stay.
Bytes withoutPadding(Bytes assembled);

/// As withoutPadding(), but keeps the LRC of an accepted EJK reply when that is zero.
Bytes ejkWithoutPadding(Bytes assembled);

}  // namespace nvk
