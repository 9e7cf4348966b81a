// The command that starts a transaction, in each dialect.
#pragma once

#include <optional>

#include "support/amount.h"
#include "support/payload.h"

namespace nvk::emv {

/// The TLV items that a caller adds to a start.
class CallerItems {
 public:
  explicit CallerItems(Bytes bytes);

  /// As they were given, which is how they are sent.
  Bytes bytes() const { return bytes_; }

  /// Bytes that do not parse to their end count as no items.
  bool any() const { return any_; }

  bool has(Bytes tag) const { return valueOf(tag).has_value(); }
  std::optional<Bytes> valueOf(Bytes tag) const;

  /// The currency exponent among them, or else `fallback`.
  int exponent(int fallback) const;

 private:
  Bytes bytes_;
  bool any_;
};

struct ChipSale {
  PackedAmount amount;
  PackedAmount otherAmount;
  uint8_t type;
};

struct ChipStart {
  std::optional<ChipSale> sale;  ///< An activation has it among the items.
  CallerItems items;
  int timeout;
  bool forceOnline;
  bool isUnified;  ///< The reader is to wait on all its interfaces.
  bool allowsFallback;
  bool authenticatesItself;
  bool lacksStripe;  ///< A TZ2150.

  /// Whether it is a unified start whose items name the interfaces, and the chip not among them.
  bool leavesOutChip() const;
};

// The whole command.
Payload uxaStartCommand(const ChipStart& request);
Payload halvardStartCommand(const ChipStart& request);

// The data of a ZRG command.
Payload tz2140StartData(const ChipStart& request);
Payload vaq2StartData(const ChipStart& request);
Payload tz9120StartData(const ChipStart& request);

}  // namespace nvk::emv
