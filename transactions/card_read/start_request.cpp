#include "transactions/card_read/start_request.h"

#include "link/codes.h"
#include "norvik/utils.h"
#include "transactions/tlv/items.h"
#include "transactions/transaction_state.h"

namespace nvk {
namespace {

constexpr size_t kTz9120HeaderZeros = 3;

constexpr auto kExponentTag = "5F 36"_hex;

std::optional<PackedAmount> packAmount(double amount, int exponent) {
  PackedAmount packed;
  if (checkExponent(exponent, amount) != 0 ||
      convertDoubleToBytes(exponent, packed.data(), amount) != kOk) {
    return std::nullopt;
  }
  return packed;
}

}  // namespace

int longestStartTimeout(int readerType) {
  return kTz9120.has(readerType) ? kLongestTz9120Timeout : UINT8_MAX;
}

bool areAmountsBelow(double limit, double amount, double amtOther) {
  return amount >= 0 && amount < limit && amtOther >= 0 && amtOther < limit;
}

size_t countItems(Bytes tags) { return std::ranges::distance(TlvItems{tags}); }

int exponentIn(Bytes tags, int otherwise) {
  const std::optional<TlvItem> given = findTlv(tags, kExponentTag);
  return given && !given->value.empty() ? given->value.front() : otherwise;
}

Sale packSale(double amount, double amtOther, int type, int exponent, Bytes tags) {
  exponent = exponentIn(tags, exponent);
  return {packAmount(amount, exponent), packAmount(amtOther, exponent), type};
}

StartRequest::StartRequest(int readerType, int timeout, Tz9120Interfaces interfaces)
    : command(kTz9120.has(readerType) ? kTz9120Start : kCardStart) {
  if (command == kTz9120Start) {
    data.be16(timeout).u8(static_cast<uint8_t>(interfaces)).zeros(kTz9120HeaderZeros);
  } else {
    data.u8(timeout);
  }
}

void StartRequest::addItems(Bytes tags) {
  for (const TlvItem& item : TlvItems{tags}) data.tlv(item.tag, item.value);
}

bool StartRequest::addMissing(const Sale& sale, Bytes tags) {
  const auto addAmount = [&](Bytes tag, const std::optional<PackedAmount>& amount) {
    if (findTlv(tags, tag)) return true;
    if (amount) data.tlv(tag, *amount);
    return amount.has_value();
  };
  if (!addAmount(kAmountTag, sale.amount)) return false;
  if (!findTlv(tags, kTypeTag)) data.tlv(kTypeTag, lowByte(sale.type));
  return addAmount(kOtherAmountTag, sale.amtOther);
}

}  // namespace nvk
