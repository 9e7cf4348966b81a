#include "gateway/delivery.h"

#include <memory>

#include "gateway/answers.h"
#include "gateway/posting.h"
#include "gateway/requests/worldpay.h"
#include "gateway/store/store.h"
#include "norvik/ctls_config.h"
#include "support/shared.h"
#include "support/text.h"

namespace nvk::gateway {
namespace {

constexpr int kReservedArgument = 0xFFFF;

constexpr const char* kCaptured = "QUICKCHIP DATA CAPTURED";
constexpr const char* kNotStored = "ERROR: The request could not be stored";
constexpr const char* kNotBuilt = "ERROR: The request could not be built: its namespace is not set";

struct Capture {
  WorldPayData record;
  std::string PAN;
  std::string transName;
};

Shared<std::shared_ptr<const Capture>> qcData;

Outcome withLoyalty(const Card& card, const std::string& text) {
  if (!card.hasVAS || !card.strData) return {GATEWAY_RESULT_HANDLED, text};
  return {card.strData->loyaltyCode(), text + '^' + card.strData->text()};
}

Outcome capture(Transaction& transaction) {
  settleCodes(transaction);
  const Card& card = transaction.card;
  qcData.store(std::make_shared<Capture>(Capture{transaction.record, card.PAN, card.transName}));
  return withLoyalty(card, kCaptured);
}

bool isToBeStored(const Transaction& transaction) {
  const WorldPayData& record = transaction.record;
  return record.StoreOnly == 1 ||
         (record.StoreIfOffline == 1 && !pingWorldPay(destinationOf(transaction)));
}

bool store(const Transaction& transaction, const std::string& request) {
  return Store{transaction.gateway}.add(transaction,
                                        transaction.isWorldNet() ? request : deferred(request));
}

/// A request that could not be built is answered as one that got no answer.
Outcome post(const Transaction& transaction, const std::optional<std::string>& request) {
  const std::string answer = request ? postXMLData(destinationOf(transaction), *request)
                                     : communicationError(transaction.gateway);
  Outcome outcome = withLoyalty(transaction.card,
                                answerText(transaction.requestMode, request.value_or(""), answer));
  if (transaction.isVAQ && !refersToEarlier(transaction.type())) {
    outcome.isApproved = isApproval(transaction.gateway, answer);
  }
  return outcome;
}

}  // namespace

std::optional<Outcome> processWP(Transaction& transaction) {
  if (transaction.type() == GATEWAY_QUICK_CHIP) return capture(transaction);

  const std::optional<std::string> request =
      transaction.isWorldNet() ? worldNetJSON(transaction) : worldPayXML(transaction);
  if (transaction.requestMode == GATEWAY_MODE_REQUEST) {
    return request ? withLoyalty(transaction.card, *request)
                   : Outcome{GATEWAY_RESULT_FAILED, kNotBuilt};
  }
  if (!isToBeStored(transaction)) return post(transaction, request);
  if (request && store(transaction, *request)) return std::nullopt;
  return Outcome{GATEWAY_RESULT_FAILED, kNotStored};
}

std::string answerText(int requestMode, const std::string& request, const std::string& answer) {
  return requestMode == GATEWAY_MODE_ANSWER ? answer : request + "\n\n" + answer;
}

void tellApplication(WorldPayCallback callback, const Outcome& outcome) {
  callback(outcome.text ? outcome.text->c_str() : nullptr, outcome.code, kReservedArgument);
}

void tellReader(const Outcome& outcome) {
  if (outcome.isApproved) ctls_displayOnlineAuthResult(*outcome.isApproved ? 1 : 0, nullptr, 0);
}

bool useCapturedCard(Transaction& transaction) {
  const std::shared_ptr<const Capture> captured = qcData.load();
  if (!captured) return false;

  const WorldPayData& from = captured->record;
  WorldPayData& record = transaction.record;
  std::ranges::copy(from.MagneprintData, record.MagneprintData);
  std::ranges::copy(from.EMVData, record.EMVData);
  std::ranges::copy(from.EMVDataKeySerialNumber, record.EMVDataKeySerialNumber);
  std::ranges::copy(from.EncryptedEMVData, record.EncryptedEMVData);
  record.CardInputCode = from.CardInputCode;
  transaction.card = {.isCTLS = from.CardInputCode == GATEWAY_INPUT_CONTACTLESS,
                      .PAN = captured->PAN,
                      .transName = captured->transName};
  return true;
}

void dropCapturedCard() { qcData.store(nullptr); }

}  // namespace nvk::gateway
