// What the unified transaction and the EMV starts tell each other.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "link/reader_set.h"

namespace nvk {

/// The UXA readers that have an EMV kernel and announce their cards.
constexpr ReaderSet kUxaChipReaders = kTessoly | kTindral;

/// In the status byte of the chip slot.
constexpr uint8_t kCardSeatedBit = 0x02;

/// The most TLV bytes that a caller may add to a start.
constexpr int kMostStartTagBytes = 500;

/// The longest timeout, in seconds, of a start on a TZ9120.
constexpr int kLongestTz9120Timeout = 12216;

/// In the type of an EMV start, or the force-online argument of an activation: the reader is to
/// wait for a card on all its interfaces.
constexpr int kUnifiedStartFlag = 0x8000;

/// The TZ2140's firmware takes a unified start as a VAQ2 reader does.
inline std::atomic<bool> vaq2transaction;

/// The unified start under way came from loyalty_startTransaction.
inline std::atomic<bool> loyaltyTransaction;

/// A TZ9120 has answered a start with a request for a signature or a PIN.
inline std::atomic<bool> isSignaturePIN;

/// A consistent copy of emv_amount and its siblings, which the library reads in no other way.
struct StoredStart {
  double amount;
  double amtOther;
  int type;
  int timeout;
  std::vector<uint8_t> tagBytes;
  int tagsLen;  ///< As it was given, so that the start refuses one that is bad.

  const uint8_t* tags() const { return tagBytes.empty() ? nullptr : tagBytes.data(); }
};

StoredStart storedStart();

}  // namespace nvk
