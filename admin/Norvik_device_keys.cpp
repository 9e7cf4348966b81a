// A reader's keys and security state.

#include "link/command_gates.h"
#include "link/exchange.h"
#include "norvik/keys.h"
#include "support/console.h"
#include "support/guarded.h"
#include "support/hex.h"
#include "support/settings.h"

using namespace nvk;

namespace {

constexpr ReaderSet kTtkReaders = ReaderSet{NVK_DEVICE_TESSOLY_S_TTK} | NVK_DEVICE_DULVEX_I_V_TTK;
constexpr ReaderSet kSredReaders = kBramwayS | NVK_DEVICE_TESSOLY_S | NVK_DEVICE_TESSOLY_S_TTK;
constexpr ReaderSet kUxaKeyHolders = kTessolyHid | kTindral | kRkPads;

constexpr auto kOldKeyStatus = "78 46 30"_hex;
constexpr auto kNewKeyStatus = "78 46 25"_hex;
constexpr auto kUxaDrs = "75 46 0D FF 55"_hex;
constexpr auto kVerify = "78 4D 01"_hex;
constexpr auto kSelfCheck = "78 46 50 01 00"_hex;
constexpr auto kMacKsn = "78 46 3E"_hex;
constexpr auto kHalvardKsn = "76 46 3E 0100"_hex;
constexpr auto kLoadDataKey = "78 46 F3"_hex;
constexpr ZrgCommand kKeyStatus{0x81, 0x0C};
constexpr ZrgCommand kDrs{0xC7, 0x3A};

constexpr size_t kReaderKeys = 6;
constexpr size_t kPinPadKeys = 9;
constexpr size_t kVerifyPayloadSize = 8;
constexpr int kDeviceMacKey = 5;
constexpr int kLongestDataKey = 116;
constexpr auto kDataKeyField = "0A 00"_hex;

/// Where a reply that carries a key's serial number has its length, and the number itself.
constexpr size_t kKsnLengthOffset = 4;
constexpr size_t kKsnOffset = 6;

std::array<char, 2 * NVK_KSN_SIZE + 1> strMAC_KSN;

/// Hands over `count` bytes from `offset`; `tooShort` is the result when they did not all come.
int copyField(const UxaReply& reply, size_t offset, size_t count, OutBuffer out,
              int tooShort = kInvalidResponse) {
  Cursor cursor{reply.bytes};
  const Bytes field = cursor.skip(offset).take(count);
  if (!cursor.ok()) return tooShort;
  return out.store(field) ? kOk : kBufferTooSmall.uxa;
}

/// Hands over everything behind the ACK, which must be something.
int readBlock(Bytes query, OutBuffer out, int unrecognised) {
  const UxaReply reply = sendUxa(query);
  if (reply.ok() && reply.data().empty()) return kInvalidResponse;
  if (const int failure = reply.acknowledgement(Nak::kThreeOrSixBytes, unrecognised)) {
    return failure;
  }
  return reply.copyDataTo(out);
}

/// Key commands carry their fields behind a length of two bytes.
Payload& addField(Payload& command, Bytes field) { return command.le16(field.size()).bytes(field); }

Gate ttkGate() {
  return uxaCommandGate().serves(kTtkReaders, {NVK_NOT_APPLICABLE, kNoSuchCommand});
}

int sendVerification() {
  const std::optional<std::string> text = requiredSetting(Setting::kVerifyPayload);
  if (!text) return kBadArgument.uxa;

  const auto payload = fromHex(*text);
  if (!payload || payload->size() != kVerifyPayloadSize) {
    print("The setting %s must be %zu bytes in hexadecimal\n", settingName(Setting::kVerifyPayload),
          kVerifyPayloadSize);
    return kBadArgument.uxa;
  }
  return exchangeUxaForAck(Payload{kVerify}.bytes(*payload));
}

}  // namespace

int device_isTTK(void) { return currentReaderIs(kTtkReaders); }

int device_isSRED(void) { return currentReaderIs(kSredReaders); }

int device_getKeyStatus_old(uint8_t* status, int* statusLen) {
  const OutBuffer out{status, statusLen};
  const Gate gate = servingPinPadToo(uxaCommandGate(), kUxaKeyHolders, kNoSuchCommand)
                        .arguments(out.valid(), kBadArgument.uxa);
  if (gate.refused()) return gate.code();

  const UxaReply reply = sendUxa(kOldKeyStatus);
  if (const int failure = reply.acknowledgement()) return failure;
  return copyField(reply, sizeof kAck, gate.is(kRkPads | kVaq2) ? kPinPadKeys : kReaderKeys, out);
}

int device_getKeyStatus_new(uint8_t* status, int* statusLen) {
  const OutBuffer out{status, statusLen};
  const Gate gate = uxaCommandGate().serves(kUxaKeyHolders).arguments(out.valid());
  return gate.refused() ? gate.code() : readBlock(kNewKeyStatus, out, kInvalidResponse);
}

int device_getKeyStatus(int* newFormat, uint8_t* status, int* statusLen) {
  const OutBuffer out{status, statusLen};
  const Gate served = Gate{}.connected().serves(kUxaKeyHolders | kEjkReaders | kVaq2);
  const bool isUxaReader = served.is(kUxaKeyHolders);
  const bool hasFormat = isUxaReader || RK9PassThroughModeOn;
  const Gate gate = served.arguments(out.valid() && (newFormat != nullptr || !hasFormat),
                                     isUxaReader ? kBadArgument.uxa : kBadArgument.zrg);
  if (gate.refused()) return gate.code();

  if (!hasFormat) return sendZrg(kKeyStatus).copyDataTo(out, kZrgHeaderSize + 1);
  *newFormat = gate.is(kTtkReaders);
  return gate.is(kTtkReaders) ? device_getKeyStatus_new(status, statusLen)
                              : device_getKeyStatus_old(status, statusLen);
}

int device_getDRS(uint8_t* block, int* blockLen) {
  const OutBuffer out{block, blockLen};
  const Gate gate = uxaCommandGate()
                        .serves(kTessolyHid | kVaq2)
                        .serves(kTtkReaders | kVaq2, NVK_NOT_APPLICABLE)
                        .arguments(out.valid());
  if (gate.refused()) return gate.code();

  if (gate.is(kVaq2)) return sendZrg(kDrs).copyDataTo(out, kZrgHeaderSize + 1);
  return readBlock(kUxaDrs, out, kFailed);
}

int device_verifyBackdoorKey(void) {
  const Gate gate = ttkGate().serves(kTessoly, kNoSuchCommand);
  return gate.refused() ? gate.code() : guarded(kFailed, sendVerification);
}

int device_selfCheck(void) {
  const Gate gate = ttkGate().serves(kTessoly);
  return gate.refused() ? gate.code() : exchangeUxaForAck(kSelfCheck);
}

int device_getMAC_KSN_Len(int keyType, int index, uint8_t* ksn, int* ksnLen) {
  const OutBuffer out{ksn, ksnLen};
  const Gate gate = uxaCommandGate()
                        .arguments(out.valid(), kBadArgument.uxa)
                        .answersInto(out)
                        .serves(kAllReaders - NVK_DEVICE_HALVARD_PRO_RS232)
                        .serves(kUxaKeyHolders | kEjkReaders, kOk)
                        .arguments(isByte(keyType) && index <= UINT8_MAX);
  if (gate.refused()) return gate.code();

  Payload key;
  addField(key.u8(keyType), index > 0 ? Payload{}.u8(index) : Payload{});
  Payload command{kMacKsn};
  const UxaReply reply = sendUxa(addField(command, key));
  if (const int failure = reply.acknowledgement(Nak::kThreeOrSixBytes)) return failure;
  return copyField(reply, kKsnOffset, NVK_KSN_SIZE, out);
}

int device_getMAC_KSN(int keyType, int index, uint8_t* ksn) {
  int capacity = NVK_KSN_SIZE;
  return device_getMAC_KSN_Len(keyType, index, ksn, &capacity);
}

char* device_getDeviceMAC_KSN(int* result) {
  char* const noText = &strMAC_KSN.back();
  if (result == nullptr) return noText;

  std::array<uint8_t, NVK_KSN_SIZE> ksn{};
  *result = device_getMAC_KSN(kDeviceMacKey, 0, ksn.data());
  if (*result != kOk) return noText;
  writeHex(ksn, strMAC_KSN.data());
  return strMAC_KSN.data();
}

int device_getHalvardProKSN_Len(int keyType, uint8_t* ksn, int* ksnLen) {
  const OutBuffer out{ksn, ksnLen};
  const Gate gate = uxaCommandGate().arguments(out.valid() && isByte(keyType), kBadArgument.uxa);
  if (gate.refused()) return gate.code();

  copyCut(out.room(), std::array<uint8_t, NVK_KSN_SIZE>{});
  const UxaReply reply = exchangeUxa(Payload{kHalvardKsn}.u8(keyType));
  if (const int failure = reply.acknowledgement(Nak::kThreeBytes, kFailed)) return failure;
  const size_t length = byteAt(reply.bytes, kKsnLengthOffset);
  return length > 0 ? copyField(reply, kKsnOffset, length, out, kFailed) : kFailed;
}

int device_getHalvardProKSN(int keyType, uint8_t* ksn) {
  int capacity = NVK_KSN_SIZE;
  return device_getHalvardProKSN_Len(keyType, ksn, &capacity);
}

int device_loadDataEncryptionKey(const uint8_t* key, int keyLen, const uint8_t* field, int fieldLen,
                                 uint8_t* out, int* outLen) {
  const OutBuffer result{out, outLen};
  const bool good = isRange(key, keyLen, 1, kLongestDataKey) &&
                    sameBytes(bytes(field, fieldLen), kDataKeyField) && result.valid();
  const Gate gate = uxaCommandGate().arguments(good, kBadArgument.uxa).serves(kEjkReaders);
  if (gate.refused()) return gate.code();

  Payload fields;
  addField(addField(fields, bytes(key, keyLen)), kDataKeyField);
  Payload command{kLoadDataKey};
  const UxaReply reply = sendUxa(addField(command, fields));
  if (const int failure = reply.acknowledgement()) return failure;

  // A bare ACK says that the key is loaded, and has nothing to hand over.
  const size_t length = byteAt(reply.bytes, kKsnLengthOffset);
  return copyField(reply, length > 0 ? kKsnOffset : 0, length, result);
}
