#include "provisioning/rki/groups.h"

#include "provisioning/rki/messages.h"
#include "provisioning/rki/progress.h"
#include "support/hex.h"

namespace nvk::rki {
namespace {

Turn nothingMore(const Reader& /*reader*/, std::string_view /*answer*/) { return {}; }

// ---- lrki: UXA commands, whose whole replies go to the service.

Turn lrkiExchange(const Reader& reader, std::string_view command, Bytes data = {}) {
  const UxaReply reply = reader.exchange(Payload{}.text(command).bytes(data));
  if (!reply.ok() || !reply.isAck()) return {RKI_RESULT_READER_FAILED};
  return {.data = toHex(reply.bytes)};
}

Turn lrkiRelay(const Reader& reader, std::string_view command, std::string_view answer) {
  const auto data = elementBytes(answer);
  return data ? lrkiExchange(reader, command, *data) : Turn{RKI_RESULT_SERVICE_FAILED};
}

Turn lrkiOpen(const Reader& reader) { return lrkiExchange(reader, "URKI0"); }

Turn lrkiAuthenticate(const Reader& reader, std::string_view answer) {
  return lrkiRelay(reader, "URKI1", answer);
}

Turn lrkiLoadKeys(const Reader& reader, std::string_view answer) {
  return lrkiRelay(reader, "URKI2", answer);
}

// ---- srki

constexpr ZrgCommand kSrkiOpen{0x90, 0x22};
constexpr ZrgCommand kSrkiAuthenticate{0x90, 0x23};
constexpr ZrgCommand kSrkiLoadKeys{0x90, 0x24};
constexpr size_t kSrkiAuthenticationSize = 42;

/// The reply's data go to the service whatever its status, and the service judges them.
Turn srkiRelay(const Reader& reader, ZrgCommand command, Bytes data) {
  const ZrgReply reply = reader.exchange(command, data);
  if (reply.ok() && reply.bytes.empty()) return {RKI_RESULT_NO_REPLY};
  if (!isWhole(reply)) return {RKI_RESULT_READER_FAILED};

  NVK_LOG("Command 0x%02X-%02X response length: %zu\ndata: ", command.command, command.sub,
          reply.size());
  logData(reply.bytes);
  return {.data = toHex(reply.data())};
}

Turn srkiOpen(const Reader& reader) {
  const ZrgReply reply = reader.exchange(kSrkiOpen);
  if (!isWhole(reply) || reply.status() != kOk) return {RKI_RESULT_READER_FAILED};
  return {.data = toHex(reply.data())};
}

Turn srkiAuthenticate(const Reader& reader, std::string_view answer) {
  const auto data = elementBytes(answer, 2 * kSrkiAuthenticationSize);
  if (!data || data->size() < kSrkiAuthenticationSize) return {RKI_RESULT_SERVICE_FAILED};
  return srkiRelay(reader, kSrkiAuthenticate, *data);
}

Turn srkiLoadKeys(const Reader& reader, std::string_view answer) {
  const auto data = elementBytes(answer);
  return data ? srkiRelay(reader, kSrkiLoadKeys, *data) : Turn{RKI_RESULT_SERVICE_FAILED};
}

// ---- prki

constexpr ZrgCommand kPrkiPrepare{0x12, 0x00};
constexpr ZrgCommand kPrkiGetCertificates{0x92, 0x00};
constexpr ZrgCommand kPrkiLoadCredentials{0x92, 0x01};
constexpr ZrgCommand kPrkiAuthenticate{0x92, 0x02};
constexpr ZrgCommand kPrkiLoadKeys{0x92, 0x03};
constexpr ZrgCommand kPrkiGetReceipt{0x92, 0x04};
constexpr ZrgCommand kPrkiFinish{0x90, 0x07};

constexpr size_t kPrkiOpeningCapacity = 2048;
constexpr Millis kPrkiTimeout = 5000ms;

ZrgReply prkiExchange(const Reader& reader, ZrgCommand command, Bytes data = {}) {
  return reader.exchange(command, data, {.timeout = kPrkiTimeout});
}

/// For the commands that yield nothing. Silence is no refusal: its status reads as 00. Whether the
/// keys arrived shows in the reader's receipt, which the service has judged before kPrkiFinish.
bool isRefused(const ZrgReply& reply) { return !reply.ok() || reply.status() != kOk; }

Turn prkiYield(const ZrgReply& reply) {
  if (reply.ok() && reply.bytes.empty()) return {RKI_RESULT_NO_REPLY};
  if (!isWhole(reply) || reply.data().empty()) return {RKI_RESULT_SERVICE_FAILED};
  return {.data = toHex(reply.data())};
}

void reportCommandData(const Instruction& instruction) {
  reportProgress("Command Data: " + std::string{instruction.dataText});
}

Turn prkiOpen(const Reader& reader) {
  if (isRefused(reader.exchange(kPrkiPrepare, "00"_hex, {.capacity = kPrkiOpeningCapacity}))) {
    return {RKI_RESULT_READER_FAILED};
  }
  const ZrgReply reply = reader.exchange(
      kPrkiGetCertificates, {}, {.timeout = kPrkiTimeout, .capacity = kPrkiOpeningCapacity});
  const auto certificates = certificateText(reply.data());
  if (!isWhole(reply) || !certificates) return {RKI_RESULT_READER_FAILED};
  return {.data = *certificates};
}

Turn prkiAuthenticate(const Reader& reader, std::string_view answer) {
  const auto instruction = parseInstruction(answer);
  const auto value = instruction ? fromHex(instruction->value) : std::nullopt;
  if (!value) return {RKI_RESULT_SERVICE_FAILED};

  reportCommandData(*instruction);
  if (!prkiExchange(reader, kPrkiLoadCredentials, instruction->data).ok()) {
    return {RKI_RESULT_SERVICE_FAILED};
  }
  return prkiYield(prkiExchange(reader, kPrkiAuthenticate, *value));
}

Turn prkiLoadKeys(const Reader& reader, std::string_view answer) {
  const auto instruction = parseInstruction(answer);
  if (!instruction) return {RKI_RESULT_SERVICE_FAILED};

  reportCommandData(*instruction);
  if (isRefused(prkiExchange(reader, kPrkiLoadKeys, instruction->data))) {
    return {RKI_RESULT_SERVICE_FAILED};
  }
  return prkiYield(prkiExchange(reader, kPrkiGetReceipt));
}

Turn prkiFinish(const Reader& reader, std::string_view /*answer*/) {
  return isRefused(prkiExchange(reader, kPrkiFinish, "01"_hex)) ? Turn{RKI_RESULT_SERVICE_FAILED}
                                                                : Turn{};
}

}  // namespace

const Group kLrki{"/api/lrki/process",
                  lrkiOpen,
                  {lrkiAuthenticate, lrkiLoadKeys, nothingMore},
                  RKI_RESULT_REFUSED};
const Group kSrki{"/api/srki/process",
                  srkiOpen,
                  {srkiAuthenticate, srkiLoadKeys, nothingMore},
                  RKI_RESULT_REFUSED};
const Group kPrki{"/api/prki/process",
                  prkiOpen,
                  {prkiAuthenticate, prkiLoadKeys, prkiFinish},
                  RKI_RESULT_SERVICE_FAILED};

}  // namespace nvk::rki
