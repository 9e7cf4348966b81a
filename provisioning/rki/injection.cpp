#include "provisioning/rki/injection.h"

#include <variant>

#include "provisioning/network/http.h"
#include "provisioning/rki/groups.h"
#include "provisioning/rki/messages.h"
#include "provisioning/rki/progress.h"
#include "support/console.h"
#include "support/hex.h"
#include "support/settings.h"
#include "support/text.h"

namespace nvk::rki {
namespace {

constexpr ZrgCommand kGetFirmwareVersion{0x29, 0x00};
constexpr ZrgCommand kGetSerialNumber{0x12, 0x01};
constexpr size_t kLeastVersionReply = 13;
constexpr size_t kSerialReplyCapacity = 100;
constexpr size_t kSerialNumberSize = 10;
constexpr std::string_view kSrkiFirmware = "v1.1";

constexpr Seconds kPostTimeout = 30s;

/// The posts carry the reader's keys, which must not cross the network in the clear.
constexpr const char* kSecureScheme = "https://";

/// It is known before the group is, so that a missing setting costs the reader no command.
struct ServiceAddress {
  std::string url;
  bool hasPath;

  std::string of(const Group& group) const { return hasPath ? url : url + group.path; }
};

std::variant<RKIResult, ServiceAddress> serviceAddress(const Order& order) {
  ServiceAddress address{order.ownUrl, true};
  if (order.ownUrl.empty() || order.reader.is(kVaq2)) {
    auto base = requiredSetting(order.isProduction ? Setting::kRkiUrl : Setting::kRkiDemoUrl);
    if (!base) return RKI_RESULT_SERVICE_FAILED;
    if (base->ends_with('/')) base->pop_back();
    address = {*base, false};
  }
  if (!lowerCase(address.url).starts_with(kSecureScheme)) {
    print("The key-injection service's address must begin with %s\n", kSecureScheme);
    return RKI_RESULT_INSECURE_ADDRESS;
  }
  return address;
}

/// Null when the reader does not tell its firmware version.
const Group* groupOf(const Reader& reader) {
  if (reader.is(kVaq2)) return &kPrki;

  const ZrgReply reply = reader.exchange(kGetFirmwareVersion, {}, {.capacity = kShortReply});
  if (reply.codeRequiring(kLeastVersionReply) != kOk) return nullptr;
  reportProgress("firmware: " + toHex(reply.bytes));
  return reader.is(kBramway) || contains(reply.bytes, asBytes(kSrkiFirmware)) ? &kSrki : &kLrki;
}

std::optional<std::string> serialNumberOf(const Reader& reader) {
  const ZrgReply reply = reader.exchange(kGetSerialNumber, {}, {.capacity = kSerialReplyCapacity});
  Cursor data{reply.data()};
  std::string serialNumber{fieldText(asText(data.take(kSerialNumberSize)))};
  if (!isWhole(reply) || !data.ok()) return std::nullopt;
  reportProgress("serial number: " + serialNumber);
  return serialNumber;
}

HttpAnswer post(int stage, const std::string& url, const std::string& content) {
  const std::string body = stagePrefix(stage) + content;
  const std::string label = ' ' + std::to_string(stage) + ": ";
  reportProgress("comm_httpRequest url" + label + url);
  reportProgress("comm_httpRequest body" + label + body);

  // The service wants this content type, though the body is plain text.
  HttpAnswer answer = fetch({url, "POST", kPostTimeout, {"Content-Type: application/json"}, body});
  if (answer.ok()) reportProgress("response" + label + answer.text);
  return answer;
}

}  // namespace

RKIResult inject(const Order& order) {
  const auto found = serviceAddress(order);
  if (const RKIResult* refusal = std::get_if<RKIResult>(&found)) return *refusal;
  const ServiceAddress* const address = std::get_if<ServiceAddress>(&found);
  const Group* const group = groupOf(order.reader);
  if (group == nullptr) return RKI_RESULT_READER_FAILED;
  const auto serialNumber = serialNumberOf(order.reader);
  if (!serialNumber) return RKI_RESULT_READER_FAILED;

  Turn turn = group->open(order.reader);
  for (int stage = 1; stage <= kStages && turn.ok(); ++stage) {
    const HttpAnswer answer = post(stage, address->of(*group), *serialNumber + turn.data);
    if (!answer.ok()) return RKI_RESULT_SERVICE_FAILED;
    const auto accepted = afterMarker(answer.text, stage);
    if (!accepted) return stage == kStages ? group->unconfirmed : RKI_RESULT_SERVICE_FAILED;
    turn = group->take[stage - 1](order.reader, *accepted);
  }
  return turn.code;
}

}  // namespace nvk::rki
