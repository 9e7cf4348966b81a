// A card as the reader has sent it, and the loyalty (VAS) data that may come with it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "norvik/gateway.h"
#include "support/hex.h"
#include "transactions/tlv/items.h"

namespace nvk::gateway {

/// The first item with the tag whose bytes begin with `head`, be it inside a container. Bytes that
/// merely look like the tag, as those of a cryptogram may, are not taken for it. An item that is
/// cut short ends with the stream.
std::optional<TlvItem> findNested(Bytes stream, Bytes tag, Bytes head = {});

class ReaderOutput {
 public:
  // Where the TLV items begin.
  static constexpr size_t kItemsOnly = 0;
  static constexpr size_t kBehindFlags = 1;
  static constexpr size_t kNoItems = SIZE_MAX;

  ReaderOutput(Bytes output, size_t itemsOffset);

  Bytes bytes() const { return bytes_; }
  std::string text() const { return toHex(bytes_); }

  /// Gives the reader's serial number, FFF2, the tag under which EMV knows it.
  void renameSerialNumber();

  /// Moves the containers that hold loyalty data to the end, and says whether there were any.
  bool setLoyaltyAside();

  /// The text up to the loyalty data.
  std::string paymentText() const;

  /// The code of an answer whose card came with loyalty data.
  WorldPayResult loyaltyCode() const;

  /// Whether an FFEE0E item says that there is to be no payment.
  bool rulesOutPayment() const;

  /// Whether it holds what a gateway needs of a card.
  bool hasPaymentData() const;

  /// Of a read that the reader calls failed: whether it has brought loyalty data all the same.
  bool hasLoyaltyDespiteFailure() const;

 private:
  std::optional<TlvItem> find(Bytes tag, Bytes head = {}) const;
  void setAside(const TlvItem& container);

  std::vector<uint8_t> bytes_;
  size_t itemsOffset_;
  size_t asideOffset_;  ///< Where the containers begin that were set aside.
};

}  // namespace nvk::gateway
