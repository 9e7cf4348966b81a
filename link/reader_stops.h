// The stop that each model has for a read or a chip transaction that the library began at it. Every
// ending sends the model's stop from here.
#pragma once

#include "link/exchange.h"
#include "support/hex.h"

namespace nvk {

/// The cancel of a ZRG reader, for a card read and a chip transaction alike.
constexpr ZrgCommand kZrgReaderStop{0x05, 0x01};
/// A Tessoly stops reading its stripe.
inline constexpr auto kTessolyStopReading = "73 53 01 1A 01 30"_hex;
/// The chip kernel's cancel of a UXA kernel reader, and of a Halvard.
inline constexpr auto kUxaChipCancel = "72 46 06"_hex;
inline constexpr auto kHalvardChipCancel = "72 46 06 00 00"_hex;

/// Tells the current ZRG reader to stop a card read, with the data that cancelMode asks for.
ZrgReply sendCardReadStop(const ZrgOptions& options);

/// Tells a Tessoly to stop reading; once more when it refuses the first time.
void stopTessolyReading(const UxaOptions& options = {});

/// How long a close waits for the answer to its stop: the reader answers at once, and the
/// application waits for the close.
constexpr Millis kCloseStopWait = 500ms;

/// Tells the current reader to stop the work that the library began at it and that a close ends:
/// a chip transaction when `chip`, else a card read. Nothing goes to a model that has no such
/// stop. The caller holds a ReadEnding from before that work's waits were ended.
void stopReaderWorkAtClose(bool chip);

}  // namespace nvk
