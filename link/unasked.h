// A reader sends frames of its own accord at any time: notices for the application, its PIN pad's
// frames and, in auto-poll, the cards that it reads. Whichever read meets one (a reply read, the
// drain before a command, the wait behind a cancel or the auto-poll thread's own) hands it here,
// and this is the one place that says where each kind goes: no read sets any apart before.
#pragma once

#include <optional>

#include "support/bytes.h"

namespace nvk {

/// What became of a frame that a read met.
struct Met {
  /// Where the frame that the read waits for begins, behind any prompts of the chip kernel that
  /// came ahead of it in the same reports: the reply, or on the auto-poll thread a card to parse.
  /// Empty when there was none: all was delivered, kept for the PIN entry or the auto-poll thread,
  /// or dropped.
  std::optional<size_t> ownFrom;

  bool isOwn() const { return ownFrom.has_value(); }
};

/// Where a whole frame goes that a read with these flags has met: the public read flags, the
/// awaited command in the second byte, and the flags of link/flags.h.
Met meetFrame(Bytes bytes, int flags);

}  // namespace nvk
