// One gateway request on its way from the application's record to its callback.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "gateway/card/reader_output.h"
#include "norvik/gateway.h"
#include "support/bytes.h"

namespace nvk::gateway {

enum class Gateway { kWorldPay, kWorldNet };

constexpr const char* nameOf(Gateway gateway) {
  return gateway == Gateway::kWorldNet ? "WorldNet" : "WorldPay";
}

/// The two things that the `mode` of an entry point says.
struct Mode {
  explicit constexpr Mode(int mode)
      : gateway((mode & GATEWAY_MODE_WORLDNET) != 0 ? Gateway::kWorldNet : Gateway::kWorldPay),
        value(mode & (GATEWAY_MODE_WORLDNET - 1)) {}

  Gateway gateway;
  int value;
};

/// The mode of the last request, by which a forward goes too.
inline std::atomic<int> _requestMode;

/// What is known of the card, beside the record's card fields.
struct Card {
  bool isCTLS = false;
  bool hasVAS = false;                       ///< It came with loyalty data.
  std::optional<ReaderOutput> strData = {};  ///< Nothing when no card was read.
  std::string PAN = {};                      ///< Masked. It and the name are for the records file.
  std::string transName = {};
};

/// Everything that a request needs travels with it, so that no later one can change it.
struct Transaction {
  WorldPayData& record;
  WorldPayCallback myCallback;
  Gateway gateway;
  int requestMode;
  bool isVAQ;
  std::string serialNumber = {};
  Card card = {};

  bool isWorldNet() const { return gateway == Gateway::kWorldNet; }
  int type() const { return record.TransactionType; }

  /// What both gateways call the reader.
  const char* modelWord() const { return isVAQ ? "VAQ" : "TZ2140"; }
};

constexpr bool isReversal(int type) {
  return type == GATEWAY_FULL_REVERSAL || type == GATEWAY_PARTIAL_REVERSAL;
}

/// Whether the request is about `TransactionID`, and so has no card of its own.
constexpr bool refersToEarlier(int type) {
  return type == GATEWAY_COMPLETION || type == GATEWAY_VOID || type == GATEWAY_RETURN ||
         isReversal(type);
}

/// Replaces a record's text and leaves no trace of the old one. The text is no longer than the
/// field; one that fills it goes without its NUL, as the application's may.
inline void setField(std::span<char> field, std::string_view text) {
  std::ranges::fill(field.subspan(text.copy(field.data(), field.size())), '\0');
}

/// A caller's characters, NULs and all. Empty for null or a negative length.
inline std::string_view callerChars(const char* text, int length) {
  return asText(bytes(reinterpret_cast<const uint8_t*>(text), length));
}

/// A caller's text with its length, which may count the NUL. Empty for null or a negative length.
inline std::string_view callerText(const char* text, int length) {
  if (text == nullptr || length <= 0) return {};
  return {text, std::find(text, text + length, '\0')};
}

}  // namespace nvk::gateway
