// The chip slot and the card in it, outside an EMV transaction.

#include "link/exchange.h"
#include "link/gate.h"
#include "link/poslog.h"
#include "norvik/icc.h"
#include "support/hex.h"
#include "transactions/auto_poll/poller.h"

using namespace nvk;

namespace {

constexpr ReaderSet kSlotReaders = kTessoly | kTindral;
constexpr ReaderSet kUxaOrZrg = kUxaReaders | kZrgReaders;
constexpr ReaderSet kZrgWithoutApdus = kBramway | kQuibb | kSolvi;
constexpr ReaderSet kZrgWithoutPowerOff = kDulvexIV | NVK_DEVICE_TZ2140_AJ | NVK_DEVICE_TZ2140_BT;

constexpr auto kSetSlotFunction = "72 53 01 11 01"_hex;
constexpr auto kGetSlotFunction = "72 52 01 11"_hex;
constexpr auto kSetChipTimeout = "72 53 01 05 01 1E"_hex;
constexpr auto kUxaPowerOn = "72 46 6E"_hex;
constexpr auto kUxaPowerOff = "72 46 4D"_hex;
constexpr auto kUxaStatus = "72 46 24"_hex;
constexpr auto kUxaApdu = "72 46 41"_hex;
constexpr auto kEncryptedApdu = "72 46 63"_hex;
constexpr auto kGetApduKsn = "72 46 62"_hex;
constexpr auto kGetExpiryDateOption = "72 52 01 08"_hex;

constexpr auto kHalvardPowerOn = "76 46 60 00 00"_hex;
constexpr auto kHalvardPowerOff = "76 46 67 00 00"_hex;
constexpr auto kHalvardStatus = "76 46 61 00 00"_hex;
constexpr Millis kHalvardStatusWait = 1000ms;

constexpr ZrgCommand kZrgPowerOn{0x2C, 0x12};
constexpr ZrgCommand kZrgApdu{0x2C, 0x13};
constexpr ZrgCommand kZrgPowerOff{0x2C, 0x18};
constexpr ZrgCommand kZrgStatus{0x60, 0x14};
constexpr auto kContactInterface = "20"_hex;

constexpr int kLongestArgument = 4096;
constexpr int kLongestUxaApdu = 512;
constexpr int kLongestZrgApdu = 1023;
constexpr int kLongestEncryptedApdu = 124;

enum SlotFunction : uint8_t { kSlotOff = '0', kSlotOn = '1', kSlotOnWithNotification = '2' };

std::atomic<bool> setICCTransactionTimeOut;

Gate cardGate(bool goodArguments) {
  return Gate{}.connected().arguments(goodArguments).noCardRead().noCamera().serves(kUxaOrZrg);
}

Gate onSlotReaders(const Gate& gate) {
  return gate.serves(kUxaOrZrg).serves(kSlotReaders, kFailed);
}

Gate encryptedApduGate(bool goodArguments, OutBuffer out) {
  return uxaCodesGate(goodArguments)
      .answersInto(out)
      .serves(kUxaOrZrg)
      .excludes(kZrgWithoutApdus, kFailed)
      .excludes(kZrgReaders, kOk);
}

int copyWithAck(const UxaReply& reply, OutBuffer out) {
  if (const int failure = reply.acknowledgementRequiring(2)) return failure;
  return out.store(reply.bytes) ? kOk : kBufferTooSmall.uxa;
}

int setSlotFunction(const Gate& gate, SlotFunction function) {
  if (gate.refused()) return gate.code();
  if (const int failure = sendUxa(Payload{kSetSlotFunction}.u8(function)).acknowledgement()) {
    return failure;
  }
  if (function == kSlotOnWithNotification) return startAutoPoll("icc_enable");
  stopAutoPollThread();
  return kOk;
}

int readUxaStatus(uint8_t& status) {
  const UxaReply reply = sendUxa(kUxaStatus);
  if (const int failure = reply.acknowledgementRequiring(2)) return failure;
  status = reply.data().front();
  return kOk;
}

int readHalvardStatus(uint8_t& status) {
  constexpr size_t kSeatOffset = 8;
  constexpr size_t kPowerOffset = 9;
  const UxaReply reply = exchangeUxa(kHalvardStatus, {.timeout = kHalvardStatusWait});
  if (const int failure = reply.acknowledgementRequiring(2)) return failure;

  const bool seated = (byteAt(reply.bytes, kSeatOffset) & 1) != 0;
  const bool powered = byteAt(reply.bytes, kPowerOffset) != 0;
  status = (seated ? ICC_STATUS_SEATED : 0) | (powered ? ICC_STATUS_POWERED : 0);
  NVK_LOG("Reader Status %02X\n", status);
  NVK_LOG("ICC Reader Status : %s %s \n", powered ? "[ICC Powered] " : "[ICC Power Not Ready] ",
          seated ? "[Card Seated]" : "[Card Not Seated] ");
  return kOk;
}

int readZrgStatus(uint8_t& status) {
  const ZrgReply reply = sendZrg(kZrgStatus, kContactInterface);
  if (!reply.ok()) return reply.code;
  if (reply.data().empty()) return kFailed;
  status = reply.data().front();
  return kOk;
}

}  // namespace

int icc_getVersion(char* /*version*/) { return kNotOffered.onCurrentReader(); }

int icc_enable(int withNotification) {
  return setSlotFunction(onSlotReaders(uxaCodesGate(inRange(withNotification, 0, 1))),
                         withNotification != 0 ? kSlotOnWithNotification : kSlotOn);
}

int icc_disable(void) { return setSlotFunction(onSlotReaders(uxaCodesGate()), kSlotOff); }

int icc_getFunctionStatus(int* enabled, int* withNotification) {
  constexpr size_t kValueOffset = 5;
  const Gate gate =
      onSlotReaders(uxaCodesGate().arguments(enabled != nullptr && withNotification != nullptr));
  if (gate.refused()) return gate.code();

  const UxaReply reply = sendUxa(kGetSlotFunction);
  if (const int failure = reply.acknowledgementRequiring(kValueOffset + 1)) return failure;
  const uint8_t function = byteAt(reply.bytes, kValueOffset);
  if (function == kSlotOff) *enabled = 0;
  if (function == kSlotOn || function == kSlotOnWithNotification) {
    *enabled = 1;
    *withNotification = function == kSlotOnWithNotification;
  }
  return kOk;
}

int icc_getICCReaderStatus(uint8_t* status) {
  const Gate gate = cardGate(status != nullptr)
                        .excludes(kDulvex, kOk)
                        .excludes(kZrgWithoutApdus | kTz9120, kFailed);
  if (gate.refused()) return gate.code();

  if (gate.is(kZrgReaders)) return readZrgStatus(*status);
  return gate.is(kHalvard) ? readHalvardStatus(*status) : readUxaStatus(*status);
}

int icc_powerOnICC(uint8_t* atr, int* atrLen) {
  const OutBuffer out{atr, atrLen};
  const Gate gate = cardGate(out.valid()).answersInto(out).excludes(kDulvex, kOk);
  if (gate.refused()) return gate.code();

  if (gate.is(kZrgReaders)) {
    const ZrgReply reply = sendZrg(kZrgPowerOn, kContactInterface, {.capacity = out.capacity()});
    return reply.bytes.empty() || out.store(reply.bytes) ? reply.code : kFrameTooLong;
  }

  const PollerHandOff handOff;
  if (gate.is(kSlotReaders) && !setICCTransactionTimeOut.exchange(true)) {
    exchangeUxa(kSetChipTimeout);
  }
  const Bytes command = gate.is(kHalvard) ? Bytes{kHalvardPowerOn} : kUxaPowerOn;
  return exchangeUxa(command).copyDataTo(out, Nak::kThreeBytesOrMore);
}

int icc_powerOffICC(void) {
  const Gate gate = cardGate(true).excludes(kDulvex | kZrgWithoutPowerOff, kOk);
  if (gate.refused()) return gate.code();

  if (gate.is(kZrgReaders)) return sendZrg(kZrgPowerOff, kContactInterface).code;
  const PollerHandOff handOff;
  return exchangeUxaForAck(gate.is(kHalvard) ? Bytes{kHalvardPowerOff} : kUxaPowerOff);
}

int icc_exchangeAPDU(const uint8_t* apdu, int apduLen, uint8_t* response, int* responseLen) {
  const OutBuffer out{response, responseLen};
  const int longest = currentReaderIs(kUxaSide) ? kLongestUxaApdu : kLongestArgument;
  const Gate gate = cardGate(isRange(apdu, apduLen, 0, longest) && out.valid())
                        .excludes(kHalvard | kZrgWithoutApdus, kFailed)
                        .require(apduLen <= kLongestZrgApdu, kBufferTooSmall);
  if (gate.refused()) return gate.code();

  if (gate.is(kZrgReaders)) {
    return sendZrg(kZrgApdu, Payload{kContactInterface}.bytes(bytes(apdu, apduLen)))
        .copyDataTo(out);
  }
  return copyWithAck(sendUxa(Payload{kUxaApdu}.bytes(bytes(apdu, apduLen))), out);
}

int icc_exchangeEncryptedAPDU(const uint8_t* apdu, int apduLen, uint8_t* response,
                              int* responseLen) {
  const OutBuffer out{response, responseLen};
  const Gate gate =
      encryptedApduGate(isRange(apdu, apduLen, 0, kLongestArgument) && out.valid(), out)
          .require(apduLen <= kLongestEncryptedApdu, kBufferTooSmall);
  if (gate.refused()) return gate.code();

  return copyWithAck(sendUxa(Payload{kEncryptedApdu}.bytes(bytes(apdu, apduLen))), out);
}

int icc_getAPDU_KSN(uint8_t* ksn, int* ksnLen) {
  const OutBuffer out{ksn, ksnLen};
  const Gate gate = encryptedApduGate(out.valid(), out);
  if (gate.refused()) return gate.code();

  return sendUxa(kGetApduKsn).copyDataTo(out, Nak::kThreeBytesOrMore);
}

int icc_getExpiryDateOption(uint8_t* option, int* optionLen) {
  const OutBuffer out{option, optionLen};
  const Gate gate = uxaCodesGate(out.valid()).serves(kTessolyHid | kTindral | kDulvex | kHalvard);
  if (gate.refused()) return gate.code();

  return copyWithAck(sendUxa(kGetExpiryDateOption), out);
}
