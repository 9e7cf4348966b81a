// Ending an entry from the host's side, and keeping that apart from the start of the next.
#pragma once

#include "cardholder/pin/pin_entry.h"
#include "link/frames.h"
#include "support/hex.h"

namespace nvk {

constexpr auto kHalvardCancel = "76 46 AE 01 00 00"_hex;
constexpr auto kRkCancel = "75 46 09"_hex;
constexpr ZrgCommand kPadCancel{0x62, 0x00};

/// Held from the beginning to the end of a prompt's start and of a cancel. A cancel takes its time
/// before it sends, and must not strike the entry that was started meanwhile.
class [[nodiscard]] PadTurn {
 public:
  /// A callback that runs inside an exchange gets no turn: it would wait for itself.
  PadTurn();
  PadTurn(const PadTurn&) = delete;
  ~PadTurn();

  bool granted() const { return granted_; }

 private:
  bool granted_;
};

inline void awaitEndOfCancel() { const PadTurn afterIt; }

/// Cancels on the current reader, in the form that it and its mode ask for; 23 when it has none.
/// `kind` is the entry that the pad is in. The caller holds the turn.
int cancelEntry(EntryKind kind);

/// The same for the FeliCa code entry.
int cancelCodeEntry();

/// Reads away the answer that a ZRG prompt still gives after its cancel.
void dropPromptAnswer();

}  // namespace nvk
