// A chip card in a simulated reader's slot, and the kernel that runs its transactions.
#pragma once

#include "simulator/reader.h"

namespace nvk::sim {

enum class ChipDialect {
  kUxa,  ///< Tessoly, Tindral II, RK7 and RK9.
  kHalvard,
  kZrg,     ///< Dulvex I_V, TZ2140 and VAQ2.
  kTz9120,  ///< Has no authenticate step: its start ends with "go online".
};

struct ChipCard {
  /// The kernel asks for a choice, or a PIN, and waits for the answer. Only the ZRG and TZ9120
  /// dialects have a PIN request.
  bool asksForLanguage = false;
  bool asksForPin = false;

  /// The card declines at the complete step, whatever the host answered.
  bool declinesAtCompletion = false;

  /// The card declines offline where it would ask to go online.
  bool declinesOffline = false;

  /// What the reader takes over each prompt and result.
  Millis pace = 20ms;
};

namespace chip {

// The result codes of the steps.
constexpr int kApproved = 0x02;  ///< After the response code "00".
constexpr int kDeclined = 0x03;  ///< After any other, or when the host was not reached.
constexpr int kGoOnline = 0x04;
constexpr int kAuthenticate = 0x10;

// The display modes of the requests. A prompt's message is 80 plus the number of a display
// message, then 1C.
constexpr int kPromptMode = 3;
constexpr int kLanguageMenuMode = 8;

// Values of the card's items, as hexadecimal text.
constexpr std::string_view kAid = "A0000000031010";
constexpr std::string_view kMaskedPan = "4761CCCCCCCC0010";
constexpr std::string_view kKsn = "FFFF9876543210E00001";

}  // namespace chip

/// Has the reader report a seated card and play any number of transactions with it: prompts and a
/// result for each step, and the items of the last one on request. Its results carry the amount and
/// the type that the start named. Rules that are added later come first.
void playChipCard(Reader& reader, ChipDialect dialect, ChipCard card = {});

/// The frame with which a reader of that dialect ends a step; `items` are TLV items.
Reply chipResult(ChipDialect dialect, int resultCode, std::string_view items = "");

/// A display request.
Reply chipPrompt(ChipDialect dialect, int mode, std::string_view message);

}  // namespace nvk::sim
