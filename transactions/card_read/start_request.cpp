#include "transactions/card_read/start_request.h"

#include "link/reader_set.h"
#include "transactions/tlv/items.h"
#include "transactions/transaction_state.h"

namespace nvk {
namespace {

constexpr ZrgCommand kStart{0x02, 0x40};
constexpr ZrgCommand kTz9120Start{0x02, 0x05};
constexpr size_t kTz9120HeaderZeros = 3;

constexpr auto kAmountTag = "9F 02"_hex;
constexpr auto kOtherAmountTag = "9F 03"_hex;
constexpr auto kTypeTag = "9C"_hex;

}  // namespace

int longestStartTimeout(int readerType) {
  return kTz9120.has(readerType) ? kLongestTz9120Timeout : UINT8_MAX;
}

bool areAmountsBelow(double limit, double amount, double amtOther) {
  return amount >= 0 && amount < limit && amtOther >= 0 && amtOther < limit;
}

size_t countItems(Bytes tags) { return std::ranges::distance(TlvItems{tags}); }

StartRequest::StartRequest(int readerType, int timeout, Tz9120Interfaces interfaces)
    : command(kTz9120.has(readerType) ? kTz9120Start : kStart) {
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
