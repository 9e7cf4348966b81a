// Sending a finished request to its gateway.
#pragma once

#include "gateway/requests/worldnet.h"
#include "support/settings.h"

namespace nvk::gateway {

struct Destination {
  Gateway gateway;
  Setting address;  ///< WorldPay's endpoint, or WorldNet's base address.

  // WorldNet only.
  std::string path = {};
  std::string method{kPost};
  std::string apiKey = {};

  /// Nothing, and a line on the console, while the address is not set.
  std::optional<std::string> url() const;
};

/// Where the transaction's own request goes.
Destination destinationOf(const Transaction& transaction);

/// Where WorldPay keeps its payment accounts.
Destination accountServiceOf(const Transaction& transaction);

/// Where a request goes that was stored for `url`. That comes from a file, so it only chooses among
/// the addresses that are set now: a WorldPay address must be one of them, a WorldNet address must
/// lie under one. Nothing, and a line on the console that names them, otherwise.
std::optional<Destination> destinationOfStored(Gateway gateway, std::string_view url,
                                               std::string_view method, std::string_view apiKey);

/// Posts and returns the answer, or a text that says why there is none. When WorldNet rejects its
/// access token, the post is repeated with a new one.
std::string postXMLData(const Destination& destination, const std::string& request);

/// What postXMLData returns when nothing came back.
std::string communicationError(Gateway gateway);

/// Whether postXMLData got nothing back: its own failure text, not a gateway's answer that holds
/// the same words.
bool isCommunicationError(Gateway gateway, std::string_view answer);

/// Whether anything answers at the gateway's address.
bool pingWorldPay(const Destination& destination);

/// The access token in WorldNet's answer to an API key, its member "token"; empty when there is no
/// usable one.
std::string tokenIn(std::string_view answer);

}  // namespace nvk::gateway
