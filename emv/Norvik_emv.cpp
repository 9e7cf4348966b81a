// The configuration of the contact kernel. The checks are here, the bytes in the dialects.

#include "emv/kernel/dialect.h"
#include "norvik/emv_config.h"

using namespace nvk;
using kernel::CheckValue;
using kernel::Dialect;

namespace {

constexpr int kVersionTextSize = 128;
constexpr ZrgCommand kSetMajorConfiguration{0x60, 0x16};
constexpr int kLastMajorConfiguration = 23;

Gate usualGate(bool goodArguments = true) {
  return Gate{}.connected().arguments(goodArguments).noCardRead().noCamera();
}

/// For the key and revocation commands that an RK7 or RK9 pad has no use for.
Gate notForPads(bool goodArguments) { return usualGate(goodArguments).excludes(kRkPads, kOk); }

Gate answeringInto(const Gate& gate, const auto& argument) {
  if constexpr (std::is_same_v<std::decay_t<decltype(argument)>, OutBuffer>) {
    return gate.answersInto(argument);
  } else {
    return gate;
  }
}

/// Runs an operation in the reader's dialect, unless the checks have refused it.
int perform(const Gate& checks, auto operation, auto... arguments) {
  Gate named = checks;
  ((named = answeringInto(named, arguments)), ...);
  const Gate gate = named.serves(kUxaReaders | kZrgReaders).excludes(kDulvex, kOk);
  if (gate.refused()) return gate.code();
  return (kernel::dialectOf(gate.readerType()).*operation)(arguments...);
}

int readCheckValue(CheckValue which, OutBuffer out) {
  const Gate gate = Gate{}
                        .connected()
                        .arguments(out.valid())
                        .require(out.capacity() >= kernel::kCheckValueSize, kBufferTooSmall)
                        .noCardRead()
                        .noCamera();
  return perform(gate, &Dialect::readCheckValue, which, out);
}

bool isNone(const uint8_t* data, int length) { return data == nullptr && length == 0; }

}  // namespace

// ---- The kernel

int emv_getVersion(char* /*version*/) { return kNotOffered.onCurrentReader(); }

int emv_getEMVKernelVersion(char* version) {
  int length = kVersionTextSize;
  return emv_getEMVKernelVersion_Len(version, &length);
}

int emv_getEMVKernelVersion_Len(char* version, int* versionLen) {
  const OutBuffer out{version, versionLen};
  return perform(usualGate(out.valid()), &Dialect::readVersion, out);
}

int emv_getEMVKernelCheckValue(uint8_t* value, int* valueLen) {
  return readCheckValue(CheckValue::kKernel, {value, valueLen});
}

int emv_getEMVConfigurationCheckValue(uint8_t* value, int* valueLen) {
  return readCheckValue(CheckValue::kConfiguration, {value, valueLen});
}

// ---- Applications

int emv_setApplicationData(const uint8_t* aid, int aidLen, const uint8_t* tlv, int tlvLen) {
  return perform(usualGate(isAid(aid, aidLen) && isKernelData(tlv, tlvLen)),
                 &Dialect::writeApplication, bytes(aid, aidLen), bytes(tlv, tlvLen));
}

int emv_setApplicationDataTLV(const uint8_t* tlv, int tlvLen) {
  const Gate gate = Gate{}
                        .connected(kNotConnected.zrg)
                        .arguments(isKernelData(tlv, tlvLen), kBadArgument.zrg)
                        .noCardRead(kSwipeBusy.zrg)
                        .noCamera()
                        .serves(kZrgReaders, kNotSupported);
  if (gate.refused()) return gate.code();

  return sendKernelCommand(kSetApplication, bytes(tlv, tlvLen)).code;
}

int emv_retrieveApplicationData(const uint8_t* aid, int aidLen, uint8_t* tlv, int* tlvLen) {
  const OutBuffer out{tlv, tlvLen};
  return perform(Gate{}.connected().arguments(isAid(aid, aidLen) && out.valid()),
                 &Dialect::readApplication, bytes(aid, aidLen), out);
}

int emv_retrieveAIDList(uint8_t* list, int* listLen) {
  const OutBuffer out{list, listLen};
  return perform(usualGate(out.valid()), &Dialect::listApplications, out);
}

int emv_removeApplicationData(const uint8_t* aid, int aidLen) {
  return perform(usualGate(isAid(aid, aidLen) || isNone(aid, aidLen)), &Dialect::removeApplication,
                 bytes(aid, aidLen));
}

int emv_removeAllApplicationData(void) {
  return perform(usualGate(), &Dialect::removeAllApplications);
}

// ---- Terminal data

int emv_retrieveTerminalData(uint8_t* tlv, int* tlvLen) {
  const OutBuffer out{tlv, tlvLen};
  return perform(usualGate(out.valid()), &Dialect::readTerminalData, out);
}

int emv_setTerminalData(const uint8_t* tlv, int tlvLen) {
  return perform(usualGate(isKernelData(tlv, tlvLen, 1)), &Dialect::writeTerminalData,
                 bytes(tlv, tlvLen));
}

int emv_removeTerminalData(void) { return perform(usualGate(), &Dialect::removeTerminalData); }

int emv_setTerminalMajorConfiguration(int configuration) {
  const Gate gate = usualGate(inRange(configuration, 1, kLastMajorConfiguration))
                        .serves(kDulvexIV | kTz2140 | kVaq2);
  if (gate.refused()) return gate.code();

  return sendKernelCommand(kSetMajorConfiguration, std::array{lowByte(configuration)}).code;
}

// ---- Keys

int emv_retrieveCAPK(const uint8_t* id, int idLen, uint8_t* key, int* keyLen) {
  const OutBuffer out{key, keyLen};
  return perform(notForPads(isKeyId(id, idLen) && out.valid()), &Dialect::readKey, bytes(id, idLen),
                 out);
}

int emv_setCAPK(uint8_t* key, int keyLen) {
  return perform(notForPads(isKernelData(key, keyLen, kKeyIdSize)), &Dialect::writeKey,
                 mutableBytes(key, keyLen));
}

int emv_removeCAPK(const uint8_t* id, int idLen) {
  return perform(notForPads(isKeyId(id, idLen) || isNone(id, idLen)), &Dialect::removeKey,
                 bytes(id, idLen));
}

int emv_removeAllCAPK(void) { return perform(usualGate(), &Dialect::removeAllKeys); }

int emv_retrieveCAPKList(uint8_t* ids, int* idsLen) {
  const OutBuffer out{ids, idsLen};
  return perform(notForPads(out.valid()), &Dialect::listKeys, out);
}

int emv_retrieveCAPKRIDIndexes(const uint8_t* rid, int ridLen, uint8_t* indexes, int* indexesLen) {
  return retrieveKeyIndexes(kContactKernel, rid, ridLen, {indexes, indexesLen});
}

// ---- The certificate revocation list

int emv_retrieveCRL(uint8_t* list, int* listLen) {
  const OutBuffer out{list, listLen};
  return perform(usualGate(out.valid()), &Dialect::readCrl, out);
}

int emv_setCRL(const uint8_t* entries, int entriesLen) {
  return perform(notForPads(isKernelData(entries, entriesLen)), &Dialect::addToCrl,
                 bytes(entries, entriesLen));
}

int emv_removeCRL(const uint8_t* entries, int entriesLen) {
  return perform(notForPads(isKernelData(entries, entriesLen)), &Dialect::removeFromCrl,
                 bytes(entries, entriesLen));
}

int emv_removeAllCRL(void) {
  const PollerHandOff handOff;  // Lets the poller back in also after status 99.
  return perform(usualGate(), &Dialect::clearCrl);
}
