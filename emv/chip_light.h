// The light at the chip slot of a Tessoly.
#pragma once

#include <atomic>

#include "norvik/emv.h"
#include "support/payload.h"

namespace nvk::emv {

/// The light has yet to be told that the card is being read.
inline std::atomic<bool> firstEMVProcessing;

/// Shows, before a start, whether a card is in the slot.
void lightChipSlot();

/// Has the light blink if this is a sale's first prompt that the card is being read. Returns the
/// frames of the transaction that were met on the way to the reply, each behind its 16-bit length.
Payload blinkAtFirstPrompt(const EMVCallbackRecord& request);

}  // namespace nvk::emv
