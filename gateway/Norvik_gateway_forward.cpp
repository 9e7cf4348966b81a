// Posting and deleting stored requests.

#include <mutex>

#include "gateway/answers.h"
#include "gateway/delivery.h"
#include "gateway/gate.h"
#include "gateway/requests/worldnet.h"
#include "gateway/requests/worldpay.h"
#include "gateway/store/store.h"
#include "support/fair_lock.h"
#include "support/guarded.h"
#include "support/text.h"

using namespace nvk;
using namespace nvk::gateway;

namespace {

constexpr int kLongestFolder = 99;
constexpr int kLongestApiKey = sizeof(WorldPayData::AccountToken) - 1;

constexpr int kPostMode = 0;

/// Held from finding a request until it is removed: two threads would else both post the oldest.
FairLock forwarding;

/// Whether the text is a request of the gateway's, and so was unscrambled with the right password.
bool isRequest(Gateway gateway, std::string_view text) {
  return gateway == Gateway::kWorldNet ? isWorldNetRequest(text) : rootOfRequest(text).has_value();
}

int refuse(const char* reason) {
  print("%s\n", reason);
  return kFailed;
}

/// What one call asks for. It carries its own API key and request mode to the post and the
/// callback, whatever other calls do meanwhile.
struct Forward {
  WorldPayCallback callback;
  std::string_view key;
  std::string_view password;
  Mode mode;
  std::string_view apiKey = {};  ///< WorldNet's.
  int requestMode = _requestMode;
};

int forward(const Forward& call) {
  const auto& [callback, key, password, mode, apiKey, requestMode] = call;
  const bool deletes = mode.value != kPostMode;
  const Store store{mode.gateway};
  std::unique_lock lock{forwarding};
  const Store::Search search = store.find(key);
  using First = Store::Search::First;
  // A deletion is for the first entry that the key matches alone: where that was settled, as when
  // the same deletion was refused a full disk before, what it asks for is done once the search
  // has removed the entry, and no later request may go in its place.
  if (deletes && search.first == First::kSettled) return kOk;
  if (deletes && search.first == First::kSettledStays) return kFailed;
  if (!search.found || (deletes && search.first != First::kFound)) {
    if (search.hasRecords) print("Could not find the %s record\n", nameOf(mode.gateway));
    return kFailed;
  }
  const StoredRequest& stored = *search.found;
  if (deletes && stored.isScrambled && password.empty()) return refuse("Password Error");

  const std::string request = store.read(stored, password).value_or("");
  if (!isRequest(mode.gateway, request)) {
    return refuse(mode.gateway == Gateway::kWorldNet ? "Didn't decrypt json correctly"
                                                     : "Didn't decrypt xml correctly");
  }
  if (deletes) return store.removeRecordAndFile(stored) == Store::Removal::kGone ? kOk : kFailed;

  const std::optional<Destination> destination =
      destinationOfStored(mode.gateway, stored.url, stored.method, apiKey);
  if (!destination) return kFailed;

  const std::string answer = postXMLData(*destination, request);
  // One that has not been answered stays to be posted again; one that has must not.
  const bool isSettled = !isAnswerTo(mode.gateway, request, answer) ||
                         store.removeAnswered(stored) != Store::Removal::kRefused;
  lock.unlock();
  tellApplication(callback, {GATEWAY_RESULT_HANDLED, answerText(requestMode, request, answer)});
  return isSettled ? kOk : kFailed;
}

/// The opening checks of both gateways' forwards.
int forwardChecked(const Forward& call) {
  const Gate gate = idleReaderGate().arguments(
      call.callback != nullptr || call.mode.value != kPostMode, kBadArgument.zrg);
  if (gate.refused()) return gate.code();
  return guarded(kFailed, [&] { return forward(call); });
}

}  // namespace

void setWorldPayFilePath(const char* folder, int length) {
  const std::optional<std::string_view> path = nameOf(folder, length, 0, kLongestFolder);
  if (folder != nullptr && !path) return;
  guarded([&] { setRecordsFolder(path.value_or("")); });
}

void setWorldNetFilePath(const char* folder, int length) { setWorldPayFilePath(folder, length); }

int forwardTransaction(WorldPayCallback callback, const char* key, int keyLength,
                       const char* password, int passwordLength, int mode) {
  return forwardChecked(
      {callback, callerText(key, keyLength), callerChars(password, passwordLength), Mode{mode}});
}

int forwardTransaction_WorldNet(const char* apiKey, int apiKeyLength, WorldPayCallback callback,
                                const char* key, int keyLength, const char* password,
                                int passwordLength, int mode) {
  if (!isRange(apiKey, apiKeyLength, 1, kLongestApiKey)) return kBadArgument.zrg;
  return forwardChecked({callback, callerText(key, keyLength),
                         callerChars(password, passwordLength), Mode{mode | GATEWAY_MODE_WORLDNET},
                         callerText(apiKey, apiKeyLength)});
}
