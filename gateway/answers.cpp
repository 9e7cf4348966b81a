#include "gateway/answers.h"

#include "gateway/requests/worldnet.h"
#include "gateway/requests/worldpay.h"
#include "support/json.h"
#include "support/text.h"

namespace nvk::gateway {
namespace {

constexpr auto kNowhere = std::string_view::npos;

constexpr std::string_view kResponseSuffix = "Response";
constexpr std::string_view kWorldPayMessage = "ExpressResponseMessage";
constexpr std::string_view kWorldPayApproved = "Approved";
constexpr std::string_view kWorldPayCode = "ExpressResponseCode";
constexpr std::string_view kWorldPaySuccess = "0";

constexpr std::string_view kWorldNetResult = "transactionResult";
constexpr std::string_view kWorldNetApprovalCode = "approvalCode";
constexpr std::string_view kWorldNetApproved = "OK";

/// Behind a namespace prefix, if there is one.
std::string_view localName(std::string_view name) {
  const size_t colon = name.find(':');
  return colon == kNowhere ? name : name.substr(colon + 1);
}

/// The name of the document's first element, behind its declaration, comments and type.
std::string_view rootElementOf(std::string_view xml) {
  constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kSkipped{
      {{"<?", "?>"}, {"<!--", "-->"}, {"<!", ">"}}};
  size_t at = 0;
  while ((at = xml.find_first_not_of(kBlanks, at)) != kNowhere && xml[at] == '<') {
    const auto skipped = std::ranges::find_if(
        kSkipped, [&](const auto& pair) { return xml.substr(at).starts_with(pair.first); });
    if (skipped == kSkipped.end()) {
      const size_t start = at + 1;
      const size_t end = xml.find_first_of(" \t\r\n/>", start);
      return end == kNowhere ? std::string_view{} : localName(xml.substr(start, end - start));
    }
    const size_t close = xml.find(skipped->second, at + skipped->first.size());
    if (close == kNowhere) break;
    at = close + skipped->second.size();
  }
  return {};
}

/// The object of WorldNet's transaction result.
const json::Value* transactionResultOf(const std::optional<json::Value>& document) {
  const json::Value* const result = document ? document->member(kWorldNetResult) : nullptr;
  return result != nullptr && result->kind == json::Value::Kind::kObject ? result : nullptr;
}

}  // namespace

bool isAnswerTo(Gateway gateway, std::string_view request, std::string_view answer) {
  if (gateway == Gateway::kWorldNet) {
    return isWorldNetRequest(request) && transactionResultOf(json::parse(answer)) != nullptr;
  }
  const std::optional<std::string_view> root = rootOfRequest(request);
  const std::string_view answered = rootElementOf(answer);
  return root && answered.size() == root->size() + kResponseSuffix.size() &&
         answered.starts_with(*root) && answered.ends_with(kResponseSuffix);
}

bool isApproval(Gateway gateway, std::string_view answer) {
  if (gateway == Gateway::kWorldPay)
    return elementText(answer, kWorldPayMessage) == kWorldPayApproved;
  const std::optional<json::Value> document = json::parse(answer);
  const json::Value* const result = transactionResultOf(document);
  const std::optional<std::string_view> code =
      result != nullptr ? result->textOf(kWorldNetApprovalCode) : std::nullopt;
  return code && code->starts_with(kWorldNetApproved);
}

std::optional<std::string_view> elementText(std::string_view xml, std::string_view name) {
  if (name.empty()) return std::nullopt;
  const std::string start = '<' + std::string{name};
  for (size_t at = xml.find(start); at != kNowhere; at = xml.find(start, at + 1)) {
    const size_t afterName = at + start.size();
    if (afterName >= xml.size() ||
        (xml[afterName] != '>' && kBlanks.find(xml[afterName]) == kNowhere)) {
      continue;
    }
    const size_t tagEnd = xml.find('>', afterName);
    if (tagEnd == kNowhere || xml[tagEnd - 1] == '/') return std::nullopt;
    const size_t end = xml.find("</" + std::string{name}, tagEnd);
    if (end == kNowhere) return std::nullopt;
    const size_t close = xml.find_first_not_of(kBlanks, end + start.size() + 1);
    if (close == kNowhere || xml[close] != '>') return std::nullopt;
    return xml.substr(tagEnd + 1, end - tagEnd - 1);
  }
  return std::nullopt;
}

bool isWorldPaySuccess(std::string_view answer) {
  return elementText(answer, kWorldPayCode) == kWorldPaySuccess;
}

}  // namespace nvk::gateway
