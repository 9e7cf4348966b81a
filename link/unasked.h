// A reader sends frames of its own accord at any time: notices for the application, its PIN pad's
// frames and, in auto-poll, the cards that it reads. Whichever read meets one (a reply read, the
// drain before a command, the wait behind a cancel or the auto-poll thread's own) hands it here,
// and this is the one place that says where each kind goes: no read sets any apart before.
#pragma once

#include <optional>

#include "support/bytes.h"

namespace nvk {

/// What became of the frames that a read met in one set of reports.
struct Met {
  /// Where the frame that the read waits for begins: the reply, or on the auto-poll thread a card
  /// to parse. Empty when there was none: all was delivered, kept for the PIN entry or the
  /// auto-poll thread, or dropped.
  std::optional<size_t> ownFrom;
  size_t ownSize = 0;
  /// Where what follows the read's own frame begins, when that could be the next read's own too:
  /// a further frame of a reply in several, or a card behind the reader's progress. It is left for
  /// the next read of the link, with all behind it.
  std::optional<size_t> heldBackFrom;
  /// The read's own frame broke off inside its reports: the read has no reply.
  bool ownBrokeOff = false;

  bool isOwn() const { return ownFrom.has_value(); }
};

/// Places each frame of what a read with these flags assembled, in the order in which they came:
/// the public read flags, the awaited command in the second byte, and the flags of link/flags.h.
/// A frame that did not come whole goes nowhere, and nor does what follows it.
Met meetFrame(Bytes bytes, int flags);

}  // namespace nvk
