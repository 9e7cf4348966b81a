// WorldPay's requests and answers. The odd indents and mixed line ends are part of the format.
#pragma once

#include "gateway/transaction.h"

namespace nvk::gateway {

/// Brings the record's codes into their ranges, and into line with how the card was read.
void settleCodes(Transaction& transaction);

// The builders give nothing, having said so on the console, while their namespace is not set.

/// The request of the record's type. Settles the codes first.
std::optional<std::string> worldPayXML(Transaction& transaction);

/// The shorter form without a card. Gives the record's empty amounts and numbers a value first.
std::optional<std::string> worldPayCompletionXML(Transaction& transaction);

enum class AccountRequest { kCreate, kDelete };

/// For the payment account of the card of `TransactionID`; nothing while that is empty.
std::optional<std::string> worldPayToken(const Transaction& transaction, AccountRequest request);

/// The request as it is stored, with the mark that its authorization was deferred.
std::string deferred(std::string request);

/// The request as it may be logged.
std::string withoutAccountToken(std::string request);

/// The root of a request that worldPayXML has built; nothing for any other text.
std::optional<std::string_view> rootOfRequest(std::string_view text);

/// What stands between the first start tag and the first end tag of that name, or nothing.
std::string_view xmlValue(std::string_view text, std::string_view name);

}  // namespace nvk::gateway
