#include "gateway/posting.h"

#include "provisioning/network/http.h"
#include "support/console.h"
#include "support/json.h"
#include "support/shared.h"
#include "support/text.h"

namespace nvk::gateway {
namespace {

constexpr auto kNowhere = std::string_view::npos;

constexpr Seconds kPostLimit = 20s;
constexpr int kPingSeconds = 10;

constexpr int kWorldNetAttempts = 10;
constexpr Millis kPauseBetweenAttempts = 1s;

constexpr std::string_view kTokenPath = "api/v1/account/authenticate";
constexpr std::string_view kTokenRejected = "X_401_004";
constexpr const char* kNoToken = "Could not get a token from WorldNet with the API Key!!!\n";
constexpr size_t kShortestToken = 100;
constexpr size_t kLongestToken = 511;

/// UTF-8's, which some servers put before a document.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

/// WorldNet's access token. It is shown only where it came from, and for the merchant it is of.
struct Token {
  std::string base;
  std::string apiKey;
  std::string value;
};

Shared<Token> token;

/// With its final slash, so that nothing behind it can lengthen the host's name.
std::optional<std::string> asBase(std::optional<std::string> address) {
  if (address && !address->ends_with('/')) *address += '/';
  return address;
}

std::optional<std::string> addressOf(const Destination& destination) {
  const std::optional<std::string> address = requiredSetting(destination.address);
  return destination.gateway == Gateway::kWorldNet ? asBase(address) : address;
}

bool climbsOut(std::string_view path) {
  constexpr std::array<std::string_view, 4> kSteps{"..", "%2e%2e", ".%2e", "%2e."};
  const auto isStepUp = [&](const std::string& segment) {
    return std::ranges::find(kSteps, segment) != kSteps.end();
  };
  return path.find_first_of("\\?#") != kNowhere ||
         std::ranges::any_of(split(lowerCase(path), '/'), isStepUp);
}

/// The endpoint whose address is the stored one as it is set now. A request stored in test mode
/// must not go to production because the test address has been unset or changed since.
std::optional<Destination> storedWorldPayDestination(std::string_view url) {
  for (const Setting address :
       {Setting::kWorldPayTransactionCertUrl, Setting::kWorldPayTransactionUrl}) {
    if (setting(address) == url) return Destination{Gateway::kWorldPay, address};
  }
  return std::nullopt;
}

std::optional<Destination> storedWorldNetDestination(std::string_view url, std::string_view method,
                                                     std::string_view apiKey) {
  if (method != kPost && method != kPatch) return std::nullopt;

  // One base may lie under the other; the longer is the request's own. Unless what follows the
  // shorter is a request's path, the request is for the longer even while that is not set.
  std::optional<Destination> best;
  for (const Setting address : {Setting::kWorldNetTestUrl, Setting::kWorldNetUrl}) {
    const std::optional<std::string> base = asBase(setting(address));
    if (!base || !url.starts_with(*base)) continue;
    const std::string path{url.substr(base->size())};
    if (!isWorldNetPath(path) || climbsOut(path)) continue;
    if (best && best->path.size() <= path.size()) continue;
    best = {Gateway::kWorldNet, address, path, std::string{method}, std::string{apiKey}};
  }
  return best;
}

/// What the gateway answered: the body alone, whatever the transfer, from the start of its document
/// on. Empty when no body came.
std::string documentOf(Gateway gateway, HttpRequest request) {
  request.isBodyAlone = true;
  const HttpAnswer answer = fetch(request);
  std::string_view body = answer.body();
  if (body.starts_with(kByteOrderMark)) body.remove_prefix(kByteOrderMark.size());
  const size_t document = body.find(gateway == Gateway::kWorldNet ? '{' : '<');
  return std::string{document != kNowhere ? body.substr(document) : body};
}

std::string exchange(Gateway gateway, const HttpRequest& request) {
  std::string answer = documentOf(gateway, request);
  return answer.empty() ? communicationError(gateway) : answer;
}

/// Whether WorldNet says that the access token is not good, in its error code. The same text
/// anywhere else, as in an echoed order number, says nothing.
bool isTokenRejected(std::string_view answer) {
  const std::optional<json::Value> document = json::parse(answer);
  return document && document->textOf("errorCode") == kTokenRejected;
}

/// Empty when there is none to be had.
std::string getToken(const std::string& base, const std::string& apiKey) {
  const Token held = token.load();
  if (held.base == base && held.apiKey == apiKey && !held.value.empty()) return held.value;

  std::string value = tokenIn(documentOf(
      Gateway::kWorldNet,
      {base + std::string{kTokenPath}, "GET", kPostLimit, {"Authorization: Basic " + apiKey}}));
  token.store({base, apiKey, value});
  return value;
}

std::string postToWorldNet(const Destination& destination, const std::string& base,
                           const std::string& request) {
  for (int attempt = 1;; ++attempt) {
    const std::string bearer = getToken(base, destination.apiKey);
    if (bearer.empty()) return kNoToken;

    const Lines headers{"Content-Type: application/json", "Authorization: Bearer " + bearer,
                        "AcceptLanguage en", "Accept: application/json"};
    std::string answer = exchange(Gateway::kWorldNet, {base + destination.path, destination.method,
                                                       kPostLimit, headers, request});
    if (!isTokenRejected(answer)) return answer;

    token.store({});
    if (attempt == kWorldNetAttempts) return answer;
    sleepFor(kPauseBetweenAttempts);
  }
}

}  // namespace

std::optional<std::string> Destination::url() const {
  const std::optional<std::string> start = addressOf(*this);
  return start ? std::optional{*start + path} : std::nullopt;
}

Destination destinationOf(const Transaction& transaction) {
  const WorldPayData& record = transaction.record;
  if (!transaction.isWorldNet()) {
    return {Gateway::kWorldPay, record.TestMode == 1 ? Setting::kWorldPayTransactionCertUrl
                                                     : Setting::kWorldPayTransactionUrl};
  }
  return {.gateway = Gateway::kWorldNet,
          .address = record.TestMode != 0 ? Setting::kWorldNetTestUrl : Setting::kWorldNetUrl,
          .path = worldNetPath(record),
          .method = std::string{worldNetMethod(record)},
          .apiKey = std::string{fieldText(record.AccountToken)}};
}

Destination accountServiceOf(const Transaction& transaction) {
  return {Gateway::kWorldPay, transaction.record.TestMode == 1 ? Setting::kWorldPayServicesCertUrl
                                                               : Setting::kWorldPayServicesUrl};
}

std::optional<Destination> destinationOfStored(Gateway gateway, std::string_view url,
                                               std::string_view method, std::string_view apiKey) {
  const bool isWorldPay = gateway == Gateway::kWorldPay;
  std::optional<Destination> destination =
      isWorldPay ? storedWorldPayDestination(url) : storedWorldNetDestination(url, method, apiKey);
  if (!destination) {
    const auto [production, test] =
        isWorldPay
            ? std::pair{Setting::kWorldPayTransactionUrl, Setting::kWorldPayTransactionCertUrl}
            : std::pair{Setting::kWorldNetUrl, Setting::kWorldNetTestUrl};
    print("The stored request is for neither %s nor %s\n", settingName(production),
          settingName(test));
  }
  return destination;
}

std::string postXMLData(const Destination& destination, const std::string& request) {
  const std::optional<std::string> address = addressOf(destination);
  if (!address) return communicationError(destination.gateway);
  if (destination.gateway == Gateway::kWorldNet) {
    return postToWorldNet(destination, *address, request);
  }
  return exchange(Gateway::kWorldPay,
                  {*address, destination.method, kPostLimit, {"Content-Type: text/xml"}, request});
}

std::string communicationError(Gateway gateway) {
  return nameOf(gateway) +
         std::string{" Communication ERROR: HTTP Success, but no response returned"};
}

bool isCommunicationError(Gateway gateway, std::string_view answer) {
  return answer == communicationError(gateway);
}

bool pingWorldPay(const Destination& destination) {
  const std::optional<std::string> address = addressOf(destination);
  return address && comm_pingURL(kPingSeconds, address->c_str()) == COMM_RESULT_OK;
}

std::string tokenIn(std::string_view answer) {
  const std::optional<json::Value> document = json::parse(answer);
  const std::optional<std::string_view> value = document ? document->textOf("token") : std::nullopt;
  if (!value) return {};
  if (value->size() > kLongestToken) print("Not enough memory space for token!!!\n");
  return value->size() >= kShortestToken && value->size() <= kLongestToken ? std::string{*value}
                                                                           : "";
}

}  // namespace nvk::gateway
