#include "gateway/requests/worldnet.h"

#include "gateway/requests/escape.h"
#include "gateway/requests/numbers.h"
#include "link/codes.h"
#include "support/text.h"

namespace nvk::gateway {
namespace {

constexpr std::string_view kPayments = "api/v1/transaction/payments";

/// Writes one member a line, indented by two blanks for each object around it.
class JsonWriter {
 public:
  JsonWriter& text(std::string_view key, std::string_view value) {
    return bare(key, '"' + escapeJson(value) + '"');
  }

  /// A value that goes without quotes.
  JsonWriter& bare(std::string_view key, std::string_view value) {
    if (!text_.ends_with('{')) text_ += ',';
    newLine().append("\"").append(key).append("\": ").append(value);
    return *this;
  }

  JsonWriter& open(std::string_view key) {
    bare(key, "{");
    ++depth_;
    return *this;
  }

  JsonWriter& close() {
    --depth_;
    newLine() += '}';
    return *this;
  }

  std::string finish() { return close().text_ + '\n'; }

 private:
  std::string& newLine() { return text_.append("\n").append(2 * depth_, ' '); }

  std::string text_ = "{";
  size_t depth_ = 1;
};

bool reverses(int type) { return type == GATEWAY_VOID || isReversal(type); }

std::string paymentBody(const Transaction& transaction) {
  const WorldPayData& record = transaction.record;
  JsonWriter json;
  json.text("channel", "POS").text("terminal", fieldText(record.AccountID));
  json.open("order")
      .text("orderId", fieldText(record.ReferenceNumber))
      .text("currency", "USD")
      .bare("totalAmount", fieldText(record.TransactionAmount))
      .close();
  json.open("customerAccount").text("payloadType", "RAW");
  json.open("device")
      .text("type", transaction.modelWord() + std::string{"_KEM"})
      .text("category", "UNATTENDED")
      .text("serialNumber", transaction.serialNumber)
      .close();
  if (transaction.card.strData) json.text("rawData", transaction.card.strData->paymentText());
  json.close();

  const std::string_view isSale = transaction.type() == GATEWAY_SALE ? "true" : "false";
  return json.bare("autoCapture", isSale).bare("processAsSale", isSale).finish();
}

}  // namespace

int prepareForWorldNet(WorldPayData& record) {
  record.SwipeOnly = 0;
  record.Contactless = 1;
  if (fieldText(record.ReferenceNumber).empty()) {
    setField(record.ReferenceNumber, newReferenceNumber() + newReferenceNumber());
  }

  const int type = record.TransactionType;
  if (type != GATEWAY_SALE && type != GATEWAY_AUTHORIZATION && !refersToEarlier(type)) {
    return kNoSuchCommand;
  }
  // In a path these two are steps, however they are encoded.
  const std::string_view id = fieldText(record.TransactionID);
  if (refersToEarlier(type) && (id == "." || id == "..")) return kBadArgument.zrg;
  return reverses(type) || isPlainDecimal(fieldText(record.TransactionAmount)) ? kOk
                                                                               : kBadArgument.zrg;
}

std::string worldNetPath(const WorldPayData& record) {
  const int type = record.TransactionType;
  if (!refersToEarlier(type)) return std::string{kPayments};

  const std::string payment =
      std::string{kPayments} + '/' + percentEncoded(fieldText(record.TransactionID));
  if (reverses(type)) return payment + "/reverse";
  return payment + (type == GATEWAY_RETURN ? "/refunds" : "/capture");
}

bool isWorldNetPath(std::string_view path) {
  return path == kPayments || path.starts_with(std::string{kPayments} + '/');
}

std::string_view worldNetMethod(const WorldPayData& record) {
  const int type = record.TransactionType;
  return type == GATEWAY_COMPLETION || reverses(type) ? kPatch : kPost;
}

std::string worldNetJSON(const Transaction& transaction) {
  if (!refersToEarlier(transaction.type())) return paymentBody(transaction);

  const WorldPayData& record = transaction.record;
  const std::string_view amount = fieldText(record.TransactionAmount);
  JsonWriter json;
  json.text("operator", transaction.modelWord());
  if (transaction.type() == GATEWAY_COMPLETION) {
    json.text("terminal", fieldText(record.AccountID)).bare("captureAmount", amount);
  } else if (transaction.type() == GATEWAY_RETURN) {
    json.text("refundReason", "Refund for " + std::string{fieldText(record.TransactionID)})
        .bare("refundAmount", amount);
  }
  return json.finish();
}

bool isWorldNetRequest(std::string_view text) {
  return contains(text, "\"order\": {") || contains(text, "\"operator\": \"");
}

}  // namespace nvk::gateway
