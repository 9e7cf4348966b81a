// A read or start that the library began at a reader ends one way, whatever ends it: the
// application's cancel, the arrival after a removal, the library's own wait, a start that gives up,
// a close.
// The ending tells the reader to stop, and marks the link: what the ended read still sends (its
// progress, its card, a chip result, a device message) is dropped by whichever read meets it, the
// auto-poll thread's included, from the ending's start until a window after its end. The mark lives
// here with its deadline, so that no read needs to be running for it to hold.
#pragma once

#include "support/bytes.h"
#include "support/clock.h"

namespace nvk {

/// How long after its ending what a read may still send counts as that read's. A reader that was
/// told to stop sends nothing of the read after that.
constexpr Millis kEndedReadWindow = 300ms;

/// Marks the link while it lasts, and for kEndedReadWindow after it has ended: what an ended read
/// may still send is dropped by every read that meets it. What the auto-poll thread kept of a read
/// for itself is forgotten as the ending begins. Construct it before the stop is sent, so that a
/// card in the same reports as the stop's answer, or one that comes before it, is dropped too.
class [[nodiscard]] ReadEnding {
 public:
  ReadEnding();
  ReadEnding(const ReadEnding&) = delete;
  ReadEnding& operator=(const ReadEnding&) = delete;
  ~ReadEnding() { end(); }

  /// The stop has been answered, or never will be: the window begins now.
  void end();

 private:
  bool live_ = true;
};

/// Whether a read of the link that meets this frame is to drop it: it is of a kind that an ended
/// read sends, and the mark stands. Once the window is over, what had come by then still counts,
/// until a read finds nothing waiting (noteNothingWaits()).
bool isLeftByEndedRead(Bytes frame);

/// A read of the link found no report at all: what comes from now on is not the ended read's.
void noteNothingWaits();

/// Returns once a reply to a command of this ZRG command byte can no longer be taken for what an
/// ended read still sends, which the mark drops: at once for other commands and when no mark
/// stands, else at the end of the window. It does not wait for an ending of its own thread's.
void awaitEndOfReadWindow(uint8_t command);

/// The same for a UXA or EJK reader, whose replies name no command: any of them may be what an
/// ended read still sends (a swipe's stripe, a chip card's event), so every command waits.
void awaitEndOfUxaReadWindow();

}  // namespace nvk
