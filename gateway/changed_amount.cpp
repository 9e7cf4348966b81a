#include "gateway/changed_amount.h"

#include "gateway/answers.h"
#include "gateway/posting.h"
#include "gateway/requests/worldpay.h"
#include "link/poslog.h"
#include "support/amount.h"
#include "support/scope_exit.h"
#include "support/text.h"

namespace nvk::gateway {
namespace {

constexpr int kDecimals = 2;

std::string post(const char* caption, const Destination& destination,
                 const std::optional<std::string>& request) {
  if (!request) return communicationError(Gateway::kWorldPay);
  NVK_LOG("%s Request:\n%s\n", caption, withoutAccountToken(*request).c_str());
  std::string answer = postXMLData(destination, *request);
  NVK_LOG("%s Response:\n%s\n", caption, answer.c_str());
  return answer;
}

/// Gives `amount` of the authorization back. The record keeps its own type and amount.
void reverse(Transaction& transaction, GatewayRequestType type, std::string_view amount) {
  WorldPayData& record = transaction.record;
  const ScopeExit restore{[&record, keptType = record.TransactionType,
                           keptAmount = std::string{fieldText(record.TransactionAmount)}] {
    record.TransactionType = keptType;
    setField(record.TransactionAmount, keptAmount);
  }};
  record.TransactionType = type;
  setField(record.TransactionAmount, amount);

  const std::string answer = post(type == GATEWAY_FULL_REVERSAL ? "Reversal Full" : "Reversal",
                                  destinationOf(transaction), worldPayCompletionXML(transaction));
  if (isWorldPaySuccess(answer)) setField(record.ReversedAmount, amount);
}

std::string askAccountService(const Transaction& transaction, AccountRequest request) {
  return post("Token", accountServiceOf(transaction), worldPayToken(transaction, request));
}

/// Makes the authorization's card a payment account, which the record then names.
bool createAccount(Transaction& transaction) {
  const std::string answer = askAccountService(transaction, AccountRequest::kCreate);
  const std::string_view account = elementText(answer, "PaymentAccountID").value_or("");
  const std::span<char> field = transaction.record.PaymentAccountID;
  if (!isWorldPaySuccess(answer) || account.empty() || account.size() >= field.size()) {
    return false;
  }
  setField(field, account);
  return true;
}

/// An authorization cannot be raised, so its card is charged anew.
std::optional<Outcome> sellInstead(Transaction& transaction) {
  if (!createAccount(transaction)) return std::nullopt;

  WorldPayData& record = transaction.record;
  record.TransactionType = GATEWAY_SALE;
  record.PartialApprovalOff = 0;
  const std::optional<std::string> sale = worldPayXML(transaction);
  const std::string answer = post("Token Sale", destinationOf(transaction), sale);
  if (!sale || isCommunicationError(Gateway::kWorldPay, answer)) {
    record.TransactionType = GATEWAY_COMPLETION;
    return std::nullopt;
  }

  // After a decline the authorization is all that the merchant has.
  const bool isSold = isWorldPaySuccess(answer);
  if (isSold) setField(record.TokenSaleAmount, fieldText(record.TransactionAmount));
  const bool isDeleted = isWorldPaySuccess(askAccountService(transaction, AccountRequest::kDelete));
  if (isSold && isDeleted) {
    reverse(transaction, GATEWAY_FULL_REVERSAL, fieldText(record.AuthorizedAmount));
  }
  return Outcome{GATEWAY_RESULT_HANDLED, answerText(transaction.requestMode, *sale, answer)};
}

}  // namespace

std::optional<Outcome> settleChangedAmount(Transaction& transaction) {
  const WorldPayData& record = transaction.record;
  const double authorized = leadingAmount(fieldText(record.AuthorizedAmount));
  const double surplus = authorized - leadingAmount(fieldText(record.TransactionAmount));
  if (authorized <= 0 || transaction.requestMode == GATEWAY_MODE_REQUEST) return std::nullopt;
  if (surplus < 0) return sellInstead(transaction);

  const std::string difference = formatAmount(surplus, kDecimals);
  if (surplus > 0 && difference.size() < sizeof record.TransactionAmount) {
    reverse(transaction, GATEWAY_PARTIAL_REVERSAL, difference);
  }
  return std::nullopt;
}

}  // namespace nvk::gateway
