/*
 * Feeds one input through the three ways of packaging a card, as a swipe, a tap and a chip result,
 * and checks each package against the fields it must fit. The same bytes also go through the edits
 * of reader output, which may reorder them but not lose any before the serial number is renamed.
 */
#include <memory>

#include "gateway/card/packaging.h"
#include "norvik/parsers.h"
#include "tests/harness/fuzz/target.h"
#include "transactions/card_data/emv_result.h"
#include "transactions/card_data/parsers.h"

using namespace nvk;
using namespace nvk::gateway;

namespace {

void check(const std::optional<PackagedCard>& card) {
  if (!card) return;
  // Exactly one of the two is filled.
  FUZZ_CHECK(card->MagneprintData.empty() != card->EMVData.empty());
  FUZZ_CHECK(fieldText(card->MagneprintData).size() == card->MagneprintData.size());
  // Strictly less, which leaves room for a terminator.
  FUZZ_CHECK(card->MagneprintData.size() < sizeof(WorldPayData::MagneprintData));
  FUZZ_CHECK(card->EMVData.size() < sizeof(WorldPayData::EMVData));
  FUZZ_CHECK(card->PAN.size() <= 30 && card->transName.size() <= 30);
}

void checkEdits(Bytes input) {
  ReaderOutput output{input, ReaderOutput::kBehindFlags};
  output.rulesOutPayment();
  output.hasLoyaltyDespiteFailure();
  // An edit that reports no change must leave the bytes alone.
  if (!output.setLoyaltyAside()) FUZZ_CHECK(sameBytes(output.bytes(), input));
  FUZZ_CHECK(std::ranges::is_permutation(output.bytes(), input));
  output.renameSerialNumber();
  output.loyaltyCode();
  FUZZ_CHECK(output.text().starts_with(output.paymentText()));
}

}  // namespace

FUZZ_TARGET(input) {
  check(packageSwipe(input));
  checkEdits(slice(input, 0, sizeof(CardData::rawBytes)));

  static const auto tap = std::make_unique<CardData>();
  // The record is reused between inputs, so the previous card has to be cleared first.
  resetMSRData(tap.get());
  parseCardData(input, *tap, NVK_DEVICE_VAQ2);
  check(packageTap(*tap));

  std::vector<uint8_t> items{input.begin(), input.end()};
  EMVTransactionData chip{};
  splitResultItems(items, chip);
  check(packageChip(chip, [] { return "V1"; }));
}
