#include "gateway/requests/worldpay.h"

#include "gateway/requests/numbers.h"
#include "gateway/requests/xml_writer.h"
#include "support/calendar.h"
#include "support/settings.h"
#include "support/text.h"

namespace nvk::gateway {
namespace {

constexpr std::string_view kCompletionRoot = "CreditCardAuthorizationCompletion";

/// By GatewayRequestType.
constexpr std::array<std::string_view, 10> kRoots{
    "CreditCardSale",     "CreditCardAuthorization", kCompletionRoot,  "CreditCardVoid",
    "CreditCardReturn",   "CreditCardCredit",        "CreditCardSale", "CreditCardSale",
    "CreditCardReversal", "CreditCardReversal"};

struct CodeRange {
  int32_t WorldPayData::*code;
  int largest;
  int fallback;
};

constexpr std::array<CodeRange, 7> kCodeRanges{{{&WorldPayData::MarketCode, 9, 7},
                                                {&WorldPayData::TerminalEnvironmentCode, 6, 3},
                                                {&WorldPayData::TerminalType, 6, 1},
                                                {&WorldPayData::TerminalCapabilityCode, 7, 6},
                                                {&WorldPayData::CardPresentCode, 3, 2},
                                                {&WorldPayData::CardholderPresentCode, 7, 2},
                                                {&WorldPayData::CardInputCode, 10, 6}}};

constexpr int kContactlessEnvironment = 2;

constexpr int kContactlessApplication = 11655;
constexpr int kCommonApplication = 11654;
constexpr std::string_view kContactlessName = "Norvik CTLS Certification";
constexpr std::string_view kCommonName = "Norvik Common L2";

bool isKnown(int type) { return inRange(type, 0, lengthOf(kRoots) - 1); }
std::string_view rootOf(int type) { return isKnown(type) ? kRoots[type] : kCompletionRoot; }
bool isEmpty(std::span<const char> field) { return fieldText(field).empty(); }

std::string_view applicationName(const Transaction& transaction) {
  return transaction.card.isCTLS ? kContactlessName : kCommonName;
}

/// The credentials and the application, whose group is left for the caller to close.
void writeSender(XmlWriter& xml, const Transaction& transaction, std::string_view name) {
  const WorldPayData& record = transaction.record;
  xml.open("Credentials")
      .field("AccountID", record.AccountID)
      .field("AccountToken", record.AccountToken)
      .field("AcceptorID", record.AcceptorID)
      .close("Credentials");
  xml.open("Application")
      .number("ApplicationID",
              transaction.card.isCTLS ? kContactlessApplication : kCommonApplication)
      .element("ApplicationName", name)
      .element("ApplicationVersion", "1.00");
}

void writeAccount(XmlWriter& xml, const WorldPayData& record) {
  xml.open("PaymentAccount")
      .field("PaymentAccountID", record.PaymentAccountID)
      .number("PaymentAccountType", 0);
  if (!isEmpty(record.PaymentAccountReferenceNumber)) {
    xml.field("PaymentAccountReferenceNumber", record.PaymentAccountReferenceNumber)
        .endedBy(XmlWriter::kNoLineEnd);
  }
  xml.close("PaymentAccount");
}

void writeCard(XmlWriter& xml, const WorldPayData& record) {
  xml.open("Card");
  if (!isEmpty(record.MagneprintData)) {
    xml.field("MagneprintData", record.MagneprintData).number("EncryptedFormat", 4);
  } else if (!isEmpty(record.EMVData)) {
    xml.field("EMVData", record.EMVData)
        .field("EMVDataKeySerialNumber", record.EMVDataKeySerialNumber)
        .number("EncryptedEMVFormat", 1)
        .field("EncryptedEMVData", record.EncryptedEMVData);
  }
  xml.close("Card");
}

void writeReversalType(XmlWriter& xml, int type, XmlWriter::LineEnd end) {
  if (!isReversal(type)) return;
  xml.number("ReversalType", type == GATEWAY_FULL_REVERSAL ? 1 : 2).endedBy(end);
}

void writeExtraAmounts(XmlWriter& xml, const WorldPayData& record) {
  xml.field("SalesTaxAmount", record.SalesTaxAmount)
      .field("TipAmount", record.TipAmount)
      .field("CashBackAmount", record.CashBackAmount);
}

/// The two forms of request differ in what they take for a flag that is on.
void writeFlags(XmlWriter& xml, const WorldPayData& record, bool (*isOn)(int flag)) {
  xml.number("PartialApprovedFlag", isOn(record.PartialApprovalOff) ? 0 : 1)
      .endedBy(XmlWriter::kLf);
  if (isOn(record.DuplicateCheckDisableFlag)) xml.number("DuplicateCheckDisableFlag", 1);
  if (isOn(record.DuplicateOverrideFlag)) xml.number("DuplicateOverrideFlag", 1);
  xml.number("PaymentType", 0).number("SubmissionType", 0);
}

void writeTransaction(XmlWriter& xml, const WorldPayData& record) {
  xml.open("Transaction");
  writeReversalType(xml, record.TransactionType, XmlWriter::kLf);
  if (refersToEarlier(record.TransactionType)) {
    xml.field("TransactionID", record.TransactionID)
        .element("OriginalAuthorizedAmount", fieldText(record.OriginalAuthorizedAmount),
                 XmlWriter::kLf);
    writeExtraAmounts(xml, record);
  }
  xml.field("TransactionAmount", record.TransactionAmount)
      .number("MarketCode", record.MarketCode)
      .field("ReferenceNumber", record.ReferenceNumber)
      .field("TicketNumber", record.TicketNumber);
  writeFlags(xml, record, [](int flag) { return flag == 1; });
  xml.element("NetworkTransactionID", "").close("Transaction");
}

void writeCompletion(XmlWriter& xml, const WorldPayData& record) {
  xml.open("Transaction");
  writeReversalType(xml, record.TransactionType, XmlWriter::kNoLineEnd);
  xml.field("TransactionID", record.TransactionID)
      .field("TransactionAmount", record.TransactionAmount)
      .field("OriginalAuthorizedAmount", record.OriginalAuthorizedAmount);
  writeExtraAmounts(xml, record);
  xml.field("ReferenceNumber", record.ReferenceNumber)
      .field("TicketNumber", record.TicketNumber)
      .number("MarketCode", record.MarketCode);
  writeFlags(xml, record, [](int flag) { return flag != 0; });
  xml.close("Transaction");
}

/// Leaves the group for the caller to close.
void writeTerminal(XmlWriter& xml, const WorldPayData& record, int cardInput) {
  xml.open("Terminal")
      .field("TerminalID", record.TerminalID)
      .number("TerminalType", record.TerminalType)
      .number("TerminalCapabilityCode", record.TerminalCapabilityCode)
      .number("TerminalEnvironmentCode", record.TerminalEnvironmentCode)
      .number("CardPresentCode", record.CardPresentCode)
      .number("CVVPresenceCode", 0)
      .number("CardInputCode", cardInput)
      .number("CardholderPresentCode", record.CardholderPresentCode)
      .number("MotoECICode", 1);
}

void fillEmptyFields(WorldPayData& record) {
  for (const std::span<char> amount :
       {std::span{record.OriginalAuthorizedAmount}, std::span{record.SalesTaxAmount},
        std::span{record.TipAmount}, std::span{record.CashBackAmount}}) {
    if (isEmpty(amount)) setField(amount, "0.00");
  }
  if (isEmpty(record.TerminalID)) setField(record.TerminalID, "0001");
  if (isEmpty(record.ReferenceNumber)) setField(record.ReferenceNumber, newReferenceNumber());
  if (isEmpty(record.TicketNumber)) setField(record.TicketNumber, newTicketNumber());
}

void writeNewAccount(XmlWriter& xml, const WorldPayData& record) {
  constexpr std::string_view kReference = "PaymentAccountReferenceNumber";
  if (isEmpty(record.PaymentAccountReferenceNumber)) {
    xml.element(kReference, formatTime("%Y-%m-%d %H:%M:%S", localTime()));
  } else {
    xml.field(kReference, record.PaymentAccountReferenceNumber).endedBy(XmlWriter::kLf);
  }
  xml.number("PaymentAccountType", 0);
}

}  // namespace

void settleCodes(Transaction& transaction) {
  WorldPayData& record = transaction.record;
  for (const CodeRange& range : kCodeRanges) {
    if (!inRange(record.*range.code, 0, range.largest)) record.*range.code = range.fallback;
  }
  if (record.Contactless == 1) record.TerminalEnvironmentCode = kContactlessEnvironment;
  if (transaction.card.isCTLS) record.CardInputCode = GATEWAY_INPUT_CONTACTLESS;
}

std::optional<std::string> worldPayXML(Transaction& transaction) {
  settleCodes(transaction);
  const std::optional<std::string> xmlns = requiredSetting(Setting::kWorldPayTransactionXmlns);
  if (!xmlns) return std::nullopt;

  const WorldPayData& record = transaction.record;
  XmlWriter xml{rootOf(transaction.type()), *xmlns, XmlWriter::kLf};
  writeSender(xml.raw(XmlWriter::kLf), transaction, applicationName(transaction));
  xml.raw(" ").close("Application");
  if (!isEmpty(record.PaymentAccountID)) {
    writeAccount(xml, record);
  } else if (isKnown(transaction.type()) && !refersToEarlier(transaction.type())) {
    writeCard(xml, record);
  }
  writeTransaction(xml, record);
  writeTerminal(xml, record, record.CardInputCode);
  if (transaction.card.isCTLS) {
    xml.element("TerminalEMVKernelVersion", "V1.10")
        .element("TerminalModel", transaction.modelWord())
        .number("TerminalPinCapability", 2);
  }
  return xml.close("Terminal").finish(XmlWriter::kNoLineEnd);
}

std::optional<std::string> worldPayCompletionXML(Transaction& transaction) {
  WorldPayData& record = transaction.record;
  fillEmptyFields(record);
  const std::optional<std::string> xmlns = requiredSetting(Setting::kWorldPayTransactionXmlns);
  if (!xmlns) return std::nullopt;

  const int type = transaction.type();
  XmlWriter xml{refersToEarlier(type) ? rootOf(type) : kCompletionRoot, *xmlns, XmlWriter::kCrLf};
  writeSender(xml, transaction, applicationName(transaction));
  xml.close("Application");
  writeCompletion(xml, record);
  writeTerminal(xml, record,
                record.Contactless != 0 ? GATEWAY_INPUT_CONTACTLESS : record.CardInputCode);
  return xml.close("Terminal").finish(XmlWriter::kCrLf);
}

std::optional<std::string> worldPayToken(const Transaction& transaction, AccountRequest request) {
  const WorldPayData& record = transaction.record;
  if (isEmpty(record.TransactionID)) return std::nullopt;
  const std::optional<std::string> xmlns = requiredSetting(Setting::kWorldPayServicesXmlns);
  if (!xmlns) return std::nullopt;

  const bool creates = request == AccountRequest::kCreate;
  XmlWriter xml{creates ? "PaymentAccountCreateWithTransID" : "PaymentAccountDelete", *xmlns,
                XmlWriter::kCrLf};
  writeSender(xml, transaction, kCommonName);
  xml.close("Application");
  xml.open("Transaction").field("TransactionID", record.TransactionID).close("Transaction");
  xml.open("PaymentAccount").endedBy(XmlWriter::kLf);
  if (creates) {
    writeNewAccount(xml, record);
  } else if (!isEmpty(record.PaymentAccountID)) {
    xml.field("PaymentAccountID", record.PaymentAccountID).endedBy(XmlWriter::kLf);
  }
  return xml.close("PaymentAccount").finish(XmlWriter::kCrLf);
}

std::string deferred(std::string request) {
  constexpr std::string_view kGroup = "<Transaction>\n";
  return request.insert(request.find(kGroup) + kGroup.size(),
                        "        <DeferredAuthIndicator>1</DeferredAuthIndicator>\n");
}

std::string withoutAccountToken(std::string request) {
  const std::string_view token = xmlValue(request, "AccountToken");
  if (!token.empty()) request.replace(token.data() - request.data(), token.size(), "***");
  return request;
}

std::optional<std::string_view> rootOfRequest(std::string_view text) {
  for (const std::string_view root : kRoots) {
    if (contains(text, '<' + std::string{root} + " xmlns=")) return root;
  }
  return std::nullopt;
}

std::string_view xmlValue(std::string_view text, std::string_view name) {
  const std::string startTag = '<' + std::string{name} + '>';
  const size_t start = text.find(startTag);
  const size_t end = text.find("</" + std::string{name} + '>');
  if (name.empty() || end == std::string_view::npos || start > end) return {};
  return text.substr(0, end).substr(std::min(start + startTag.size(), end));
}

}  // namespace nvk::gateway
