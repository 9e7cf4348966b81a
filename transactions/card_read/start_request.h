// The command that sets a ZRG reader waiting for a card.
#pragma once

#include <optional>

#include "link/frames.h"
#include "support/amount.h"
#include "support/hex.h"

namespace nvk {

constexpr ZrgCommand kCardStart{0x02, 0x40};
constexpr ZrgCommand kTz9120Start{0x02, 0x05};

constexpr auto kAmountTag = "9F 02"_hex;
constexpr auto kOtherAmountTag = "9F 03"_hex;
constexpr auto kTypeTag = "9C"_hex;

/// Says on which of its interfaces a reader is to wait.
constexpr auto kInterfacesTag = "DF EF 37"_hex;

/// The values of that tag; in the header of a TZ9120 the bits mean something else.
constexpr uint8_t kStripeInterface = 0x01;
constexpr uint8_t kContactlessInterface = 0x02;
constexpr uint8_t kChipInterface = 0x04;

enum class Tz9120Interfaces : uint8_t { kContactless = 0x01, kStripe = 0x04, kAll = 0x07 };

/// The longest timeout, in seconds, that the header of that reader takes.
int longestStartTimeout(int readerType);

/// Whether a caller's amounts are neither negative nor beyond `limit`, and numbers at all.
bool areAmountsBelow(double limit, double amount, double amtOther);

/// How many whole items a caller's tags begin with.
size_t countItems(Bytes tags);

/// More are refused: the sale must not go on without them.
constexpr size_t kMostStartItems = 50;

struct Sale {
  std::optional<PackedAmount> amount;  ///< Nothing when it cannot be sent.
  std::optional<PackedAmount> amtOther;
  int type;
};

/// The decimal places of a sale: as many as an item 5F36 among its tags says, or `otherwise`.
int exponentIn(Bytes tags, int otherwise);

/// The sale with exponentIn(tags, exponent) decimal places.
Sale packSale(double amount, double amtOther, int type, int exponent, Bytes tags);

struct StartRequest {
  /// With its header and no items yet.
  StartRequest(int readerType, int timeout, Tz9120Interfaces interfaces);

  /// Adds the caller's whole items, each with the shortest form of its length.
  void addItems(Bytes tags);

  /// Adds what the caller's tags lack of the sale. False when that cannot be sent.
  [[nodiscard]] bool addMissing(const Sale& sale, Bytes tags);

  ZrgCommand command;
  Payload data;
};

}  // namespace nvk
