// The entries that wait for the cardholder on the PIN-pad thread.
#pragma once

#include <optional>

#include "link/flags.h"
#include "link/frames.h"
#include "link/reader_set.h"

namespace nvk {

enum class EntryKind {
  kNone = -1,
  kHalvardPin,
  kRkPin,
  kRkDigits,
  kRkFunctionKey,
  kPinCapture,
  kAmount,  ///< Also digits or a swipe.
  kFunctionKey,
  kPanEntry,
  kText,  ///< Also digits.
  kOpenPinCapture,
  kFelicaCode,
};

constexpr ZrgCommand kPanEntryCommand{0x83, 0x41};

/// The wait of an entry that only its answer or a cancel ends.
constexpr Millis kNoDeadline = Millis::max();

struct Prompt {
  EntryKind kind;
  Millis wait;
  Bytes data = {};       ///< The whole of a UXA command.
  ZrgCommand zrg = {};   ///< Of a ZRG prompt.
  int alsoAccepted = 0;  ///< A code of the pad's that counts as its acceptance.
};

/// Sends the prompt and, once the pad has accepted it, starts the thread. Returns 0, the refusal,
/// 6 while another entry runs, or 10 when there is no thread.
int startEntry(const Prompt& prompt);

/// The kind of the entry that runs, or that a removal has cut off, if any.
EntryKind entryOnPad();

/// The ZRG command under which an entry's answer arrives; nothing for the UXA kinds.
std::optional<uint8_t> answerCommand(EntryKind kind);

/// Whether UXA commands reach an RK pad, directly or through the VAQ2 reader before it.
inline bool isRkPadInUse() {
  return currentReaderIs(kRkPads) || (currentReaderIs(kVaq2) && RK9PassThroughModeOn);
}

/// Whether a VAQ2 reader's own keys and display are in use.
inline bool isVaq2Itself() { return currentReaderIs(kVaq2) && !RK9PassThroughModeOn; }

}  // namespace nvk
