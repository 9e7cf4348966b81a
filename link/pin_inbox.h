// Commands may use the link while a PIN entry waits for the cardholder. The pad's frames that they
// meet are kept here, so that the command gets its own reply and the entry still gets its result.
#pragma once

#include <atomic>
#include <optional>

#include "link/replies.h"
#include "support/clock.h"
#include "support/flag.h"

namespace nvk {

/// The cardholder requests that a ZRG reader may send during an entry, besides display requests.
constexpr ZrgCommand kPinRequest{0x61, 0x02};
constexpr ZrgCommand kOtherPinRequest{0x61, 0x04};

/// The PIN-pad thread's end of the link. Opening one closes the one before.
class [[nodiscard]] PinInbox {
 public:
  /// For a pad that answers in ZRG frames of this command or, without one, in UXA frames.
  explicit PinInbox(std::optional<uint8_t> zrgCommand);

  /// The oldest frame that was kept, else readFrame(). It leaves the link to a command that is
  /// under way, whose reply may go on in further frames.
  Received next(Millis timeout);

  void close() { open_.end(); }

 private:
  FlagScope open_;
};

/// Closes the inbox from outside, for a cancel.
void closePinInbox();

// The link's side. Both do nothing while no inbox is open.

/// Keeps the frames that have arrived by now: sent before a command, none can be its reply.
/// The first of them is given `patience` to arrive.
void collectPinFrames(Millis patience = 0ms);

/// Keeps a frame that another read has met, if it can only be the pad's; says whether it did.
/// `awaited` is the ZRG command whose reply that read waits for, or 0.
bool keepPinFrame(Bytes frame, uint8_t awaited = 0);

}  // namespace nvk
