// Turns a card into the texts that a request carries.
#pragma once

#include <functional>

#include "gateway/transaction.h"
#include "norvik/card_data.h"
#include "norvik/emv.h"

namespace nvk::gateway {

struct PackagedCard {
  std::string MagneprintData = {};
  std::string EMVData = {};
  std::string EMVDataKeySerialNumber = {};
  std::string EncryptedEMVData = {};
  std::string PAN = {};
  std::string transName = {};
};

// Each gives nothing for a card that the fields of a WorldPayData cannot hold whole.

std::optional<PackagedCard> packageSwipe(Bytes swipe);
std::optional<PackagedCard> packageTap(const CardData& tap);
std::optional<PackagedCard> packageChip(const EMVTransactionData& result,
                                        const std::function<std::string()>& firmwareVersion);

/// A card as a read has ended with it: a swipe, else a tap, else the chip, whose items the reader
/// has yet to be asked for.
struct CardSource {
  GatewayCardInput input;
  Bytes msrData = {};
  const CardData* tap = nullptr;
};

enum class Packaging { kDone, kUnreadable, kDoesNotFit };

/// Puts the card into the transaction and its record, in place of any earlier one.
Packaging createQCKB(Transaction& transaction, const CardSource& source);

}  // namespace nvk::gateway
