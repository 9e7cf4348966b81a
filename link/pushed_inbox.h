// What a reader in auto-poll pushes of its own accord answers no command: a card, its notice that
// a card went into the slot, its progress with a card, a device message, a key. A chip sale's
// reads take the same key frame for the kernel's request to swipe, and a tap's its progress.
// Whichever read meets one while the auto-poll thread listens for them, it is kept here for that
// thread, whose dispatch makes a card of it.
#pragma once

#include <optional>

#include "link/replies.h"
#include "support/hex.h"

namespace nvk {

constexpr ZrgCommand kPushedCard{0x02, 0x57};
constexpr ZrgCommand kCardInProgress{0x02, 0xA0};
constexpr ZrgCommand kKeyData{0x61, 0x03};
constexpr auto kCardInsertedNotice = "03 A3"_hex;

/// Whether it is the notice of an inserted card: those two bytes and at least one more.
bool isCardInsertedNotice(Bytes frame);

/// Whether it is the reader's notice that it is busy with a card: that frame, whole, with no data.
bool isCardInProgress(ZrgFrame frame);

/// Whether it is a device message, which is in text.
bool isDeviceMessage(Bytes frame);

/// Whether it is a card, or a step of one, that the reader pushed; in burst and auto-poll mode any
/// result of a transaction.
bool isPushedCard(Bytes frame);

/// Whether it is a frame of any of the kinds above.
bool isPushedFrame(Bytes frame);

/// Keeps a frame of those kinds for the auto-poll thread while that listens for them; says
/// whether it did.
bool keepPushedFrame(Bytes frame);

/// The oldest frame kept; nothing when none is.
std::optional<ReplyBytes> takePushedFrame();

/// Forgets what was kept: the thread that dispatches it has ended.
void clearPushedFrames();

/// Forgets the kept frames of which `isForgotten` holds, and keeps the others in their order.
void forgetPushedFrames(bool (*isForgotten)(Bytes frame));

}  // namespace nvk
