// The certificates of the TZ9120.

#include <initializer_list>

#include "link/exchange.h"
#include "link/gate.h"
#include "provisioning/signing_request.h"

using namespace nvk;

namespace {

constexpr ZrgCommand kRequestSigning{0x85, 0x00};
constexpr ZrgCommand kLoadPair{0x85, 0x01};
constexpr ZrgCommand kDelete{0x85, 0x02};
constexpr ZrgCommand kRevoke{0x85, 0x03};
constexpr ZrgCommand kChainType{0x85, 0x04};
constexpr ZrgCommand kUpdateRoot{0x85, 0x05};

Gate certificateGate(bool goodArguments) {
  return Gate{}
      .connected(kNotConnected.zrg)
      .serves(kTz9120, kNoSuchCommand)
      .arguments(goodArguments)
      .noCardRead();
}

ZrgReply send(ZrgCommand command, Bytes data = {}) {
  return sendZrg(command, data, {.capacity = kShortReply});
}

int sendWhole(ZrgCommand command, Bytes data) {
  const Gate gate = certificateGate(!data.empty());
  return gate.refused() ? gate.code() : send(command, data).code;
}

/// Sends each part behind its length.
int sendParts(ZrgCommand command, std::initializer_list<Bytes> parts) {
  const Gate gate = certificateGate(std::ranges::none_of(parts, std::ranges::empty));
  if (gate.refused()) return gate.code();

  Payload data;
  for (const Bytes part : parts) data.le16(part.size()).bytes(part);
  return send(command, data).code;
}

}  // namespace

int ws_requestCSR(CSRField* fields) {
  const Gate gate = certificateGate(fields != nullptr);
  if (gate.refused()) return gate.code();

  const ZrgReply reply = send(kRequestSigning);
  if (const int failure = reply.codeRequiring(kZrgHeaderSize)) return failure;
  const bool whole = parseSigningRequest(reply.data(), {fields, NVK_CSR_FIELD_COUNT});
  return whole ? kOk : kBufferTooSmall.zrg;
}

int ws_loadSSLCert(const uint8_t* first, int firstLen, const uint8_t* second, int secondLen) {
  return sendParts(kLoadPair, {bytes(first, firstLen), bytes(second, secondLen)});
}

int ws_deleteSSLCert(const uint8_t* data, int length) {
  return sendWhole(kDelete, bytes(data, length));
}

int ws_revokeSSLCert(const uint8_t* data, int length) {
  return sendWhole(kRevoke, bytes(data, length));
}

int ws_getCertChainType(int* chainType) {
  const Gate gate = certificateGate(chainType != nullptr);
  if (gate.refused()) return gate.code();

  *chainType = 0;
  const ZrgReply reply = send(kChainType);
  if (const int failure = reply.codeRequiring(kZrgHeaderSize + 1)) return failure;
  if (reply.data().size() == 1) *chainType = reply.data().front();
  return kOk;
}

int ws_updateRootCertificate(const uint8_t* first, int firstLen, const uint8_t* second,
                             int secondLen, const uint8_t* third, int thirdLen) {
  return sendParts(kUpdateRoot,
                   {bytes(first, firstLen), bytes(second, secondLen), bytes(third, thirdLen)});
}

int ws_getVersion(char* /*version*/) { return kNotOffered.onCurrentReader(); }
