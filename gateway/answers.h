// What a gateway's answer says. Answers are read by their meaning, whatever their spacing:
// WorldNet's as JSON documents, WorldPay's by the names of their elements, whatever their
// attributes.
#pragma once

#include "gateway/transaction.h"

namespace nvk::gateway {

/// Whether `answer` is the gateway's own answer to `request`, an approval or a decline.
bool isAnswerTo(Gateway gateway, std::string_view request, std::string_view answer);

/// Whether the gateway approved the request of the transaction.
bool isApproval(Gateway gateway, std::string_view answer);

/// What stands between the start tag of WorldPay's first element of that name, whatever its
/// attributes, and its end tag; nothing when there is no such element.
std::optional<std::string_view> elementText(std::string_view xml, std::string_view name);

/// Whether WorldPay's response code says that the request succeeded.
bool isWorldPaySuccess(std::string_view answer);

}  // namespace nvk::gateway
