#include "emv/start_command.h"

#include "support/hex.h"
#include "transactions/tlv/items.h"

namespace nvk::emv {
namespace {

constexpr auto kStart = "72 46 05 01"_hex;
constexpr auto kTz9120ContactMode = "06 00 00 00"_hex;

constexpr auto kAutomaticStepsTag = "DFEF1F"_hex;
constexpr auto kFallbackTag = "DFEF3C"_hex;

/// The items that the library puts before the caller's: only those that the caller lacks.
class AddedItems {
 public:
  explicit AddedItems(const ChipStart& request) : request_(request) {}

  AddedItems& item(Bytes tag, Bytes value) {
    if (!request_.items.has(tag)) added_.tlv(tag, value);
    return *this;
  }

  enum class Zeros { kSent, kLeftOut };

  AddedItems& sale(Zeros zeros = Zeros::kSent) {
    if (!request_.sale) return *this;
    const auto amount = [&](Bytes tag, const PackedAmount& digits) {
      if (zeros == Zeros::kSent || digits != PackedAmount{}) item(tag, digits);
    };
    amount(kAmountTag, *request_.sale->amount);
    amount(kOtherAmountTag, *request_.sale->amtOther);
    return item(kTypeTag, std::array{lowByte(request_.sale->type)});
  }

  AddedItems& interfaces(uint8_t bits, bool withStripe) {
    return item(kInterfacesTag, std::array{bits})
        .item(kFallbackTag, Payload{}.u8(withStripe).be16(request_.timeout));
  }

  Payload andTheCallers() const { return Payload{added_}.bytes(request_.items.bytes()); }

 private:
  const ChipStart& request_;
  Payload added_;
};

uint8_t interfaceBits(const ChipStart& request, bool withStripe) {
  return kChipInterface | (request.isUnified ? kContactlessInterface : 0) |
         (withStripe ? kStripeInterface : 0);
}

Payload contactHeader(const ChipStart& request) {
  return Payload{}.u8(request.allowsFallback).be16(request.timeout).be16(request.timeout);
}

/// The two ZRG dialects differ in the sale's items and in the interfaces that go with a caller's.
Payload zrgStartData(const ChipStart& request, AddedItems::Zeros zeros, bool offersStripe,
                     bool fallsBack) {
  AddedItems items{request};
  items.sale(zeros);
  if (request.items.any()) {
    items.interfaces(interfaceBits(request, offersStripe), fallsBack);
  } else if (request.isUnified) {
    items.interfaces(interfaceBits(request, !request.lacksStripe), !request.lacksStripe);
  }
  Payload header = request.isUnified ? Payload{}.u8(request.timeout) : contactHeader(request);
  return header.bytes(items.andTheCallers());
}

}  // namespace

CallerItems::CallerItems(Bytes bytes) : bytes_(bytes), any_(countTlv(bytes).value_or(0) > 0) {}

std::optional<Bytes> CallerItems::valueOf(Bytes tag) const {
  const std::optional<TlvItem> item = any_ ? findTlv(bytes_, tag) : std::nullopt;
  return item ? std::optional{item->value} : std::nullopt;
}

bool ChipStart::leavesOutChip() const {
  const std::optional<Bytes> interfaces = items.valueOf(kInterfacesTag);
  return isUnified && interfaces && (byteAt(*interfaces, 0) & kChipInterface) == 0;
}

Payload uxaStartCommand(const ChipStart& request) {
  return Payload{kStart}
      .bytes(contactHeader(request))
      .bytes(AddedItems{request}.sale().andTheCallers());
}

Payload halvardStartCommand(const ChipStart& request) {
  AddedItems added{request};
  added.sale();
  if (request.authenticatesItself) {
    added.item(kAutomaticStepsTag, Payload{}.u8(1).u8(request.forceOnline));
  }
  const Payload items = added.andTheCallers();

  Payload body;
  body.u8(request.allowsFallback).le16(request.timeout).le16(request.timeout);
  body.le16(items.size()).bytes(items);
  return Payload{kStart}.le16(body.size()).bytes(body);
}

Payload tz2140StartData(const ChipStart& request) {
  return zrgStartData(request, AddedItems::Zeros::kSent, /*offersStripe=*/true, /*fallsBack=*/true);
}

Payload vaq2StartData(const ChipStart& request) {
  const std::optional<Bytes> interfaces = request.items.valueOf(kInterfacesTag);
  const bool fallsBack = !interfaces || (byteAt(*interfaces, 0) & kStripeInterface) != 0;
  return zrgStartData(request, AddedItems::Zeros::kLeftOut, !request.lacksStripe, fallsBack);
}

Payload tz9120StartData(const ChipStart& request) {
  return Payload{}
      .be16(request.timeout)
      .bytes(kTz9120ContactMode)
      .bytes(AddedItems{request}.sale().andTheCallers());
}

}  // namespace nvk::emv
