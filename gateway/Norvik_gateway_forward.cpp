// Posting and deleting stored requests.

#include "gateway/delivery.h"
#include "gateway/gate.h"
#include "gateway/requests/worldpay.h"
#include "gateway/store/store.h"
#include "support/fair_lock.h"
#include "support/guarded.h"
#include "support/shared.h"
#include "support/text.h"

using namespace nvk;
using namespace nvk::gateway;

namespace {

constexpr int kLongestFolder = 99;
constexpr int kLongestApiKey = sizeof(WorldPayData::AccountToken) - 1;

constexpr int kPostMode = 0;

/// The API key of the last WorldNet forward.
Shared<std::string> _accountToken;

/// Held from finding a request until it is removed: two threads would else both post the oldest.
FairLock forwarding;

/// What marks the gateway's own answer to this request; nothing when the text is no request.
std::optional<std::string> responseMarkOf(Gateway gateway, std::string_view request) {
  if (gateway == Gateway::kWorldNet) {
    if (isWorldNetRequest(request)) return "\"transactionResult\":{";
  } else if (const std::optional<std::string_view> root = rootOfRequest(request)) {
    return '<' + std::string{*root} + "Response xmlns=";
  }
  return std::nullopt;
}

int refuse(const char* reason) {
  print("%s\n", reason);
  return kFailed;
}

int forward(WorldPayCallback callback, std::string_view key, std::string_view password, Mode mode) {
  const bool deletes = mode.value != kPostMode;
  const Store store{mode.gateway};
  std::unique_lock lock{forwarding};
  const std::optional<StoredRequest> stored = deletes ? store.find(key) : store.findUnanswered(key);
  if (!stored) return kFailed;
  if (deletes && stored->isScrambled && password.empty()) return refuse("Password Error");
  // An entry whose request is gone can never be posted, and must not block those behind it.
  if (deletes && store.isLost(*stored)) return store.removeRecordAndFile(*stored) ? kOk : kFailed;

  const std::string request = store.read(*stored, password).value_or("");
  const std::optional<std::string> responseMark = responseMarkOf(mode.gateway, request);
  if (!responseMark) {
    return refuse(mode.gateway == Gateway::kWorldNet ? "Didn't decrypt json correctly"
                                                     : "Didn't decrypt xml correctly");
  }
  if (deletes) return store.removeRecordAndFile(*stored) ? kOk : kFailed;

  const std::optional<Destination> destination =
      destinationOfStored(mode.gateway, stored->url, stored->method, _accountToken.load());
  if (!destination) return kFailed;

  const std::string answer = postXMLData(*destination, request);
  if (contains(answer, *responseMark)) store.removeAnswered(*stored);
  lock.unlock();
  tellApplication(callback, {GATEWAY_RESULT_HANDLED, answerText(_requestMode, request, answer)});
  return kOk;
}

}  // namespace

void setWorldPayFilePath(const char* folder, int length) {
  if (folder != nullptr && !inRange(length, 0, kLongestFolder)) return;
  guarded([&] { setRecordsFolder(callerText(folder, length)); });
}

void setWorldNetFilePath(const char* folder, int length) { setWorldPayFilePath(folder, length); }

int forwardTransaction(WorldPayCallback callback, const char* key, int keyLength,
                       const char* password, int passwordLength, int mode) {
  const Mode asked{mode};
  const Gate gate =
      idleReaderGate().arguments(callback != nullptr || asked.value != kPostMode, kBadArgument.zrg);
  if (gate.refused()) return gate.code();

  return guarded(kFailed, [&] {
    return forward(callback, callerText(key, keyLength), callerChars(password, passwordLength),
                   asked);
  });
}

int forwardTransaction_WorldNet(const char* apiKey, int apiKeyLength, WorldPayCallback callback,
                                const char* key, int keyLength, const char* password,
                                int passwordLength, int mode) {
  if (!isRange(apiKey, apiKeyLength, 1, kLongestApiKey)) return kBadArgument.zrg;
  return guarded(kFailed, [&] {
    _accountToken.store(std::string{callerText(apiKey, apiKeyLength)});
    return forwardTransaction(callback, key, keyLength, password, passwordLength,
                              mode | GATEWAY_MODE_WORLDNET);
  });
}
