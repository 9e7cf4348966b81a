// A card that a reader pushes of its own accord, or its notice that a card went into the slot,
// answers no command. Whichever read meets one, a reply read, the drain before a command or the
// auto-poll thread's own, it reaches the auto-poll thread, whose dispatch is the one for them.
#pragma once

#include <optional>

#include "link/replies.h"
#include "support/hex.h"

namespace nvk {

constexpr ZrgCommand kPushedCard{0x02, 0x57};
constexpr auto kCardInsertedNotice = "03 A3"_hex;

/// Whether it is the notice of an inserted card: those two bytes and at least one more.
bool isCardInsertedNotice(Bytes frame);

/// Keeps a frame of those two kinds for the auto-poll thread while that listens for them; says
/// whether it did.
bool keepPushedFrame(Bytes frame);

/// The oldest frame kept; nothing when none is.
std::optional<ReplyBytes> takePushedFrame();

/// Forgets what was kept: the thread that dispatches it has ended.
void clearPushedFrames();

}  // namespace nvk
