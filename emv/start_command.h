// The command that starts a transaction, in each dialect.
#pragma once

#include <optional>

#include "support/payload.h"
#include "transactions/card_read/start_request.h"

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

 private:
  Bytes bytes_;
  bool any_;
};

struct ChipStart {
  std::optional<Sale> sale;  ///< With both amounts. An activation has it among the items.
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
