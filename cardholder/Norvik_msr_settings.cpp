// The numbered settings of the Tessoly and Gravik 2 stripe readers.

#include "cardholder/stripe_settings.h"
#include "link/exchange.h"
#include "link/gate.h"
#include "norvik/icc.h"
#include "norvik/keys.h"
#include "norvik/msr.h"
#include "support/hex.h"

using namespace nvk;

namespace {

struct StripeSetting {
  uint8_t id;
  ReaderSet readers = kTessoly | kEjkReaders;
};

constexpr StripeSetting kReadingMode{0x1A};
constexpr StripeSetting kClearPanDigits{0x49};
constexpr StripeSetting kEncryptionType{0x4C, kTessoly};
constexpr StripeSetting kExpiryMask{0x50};
constexpr StripeSetting kForcedEncryption{0x84};
constexpr StripeSetting kMaskOption{0x86};

enum ReadingMode : uint8_t { kOff = '0', kOn, kCapturing, kCapturingWithOption };

constexpr auto kHidRead = "73 52 01"_hex;
constexpr auto kPlainRead = "52"_hex;
constexpr auto kHidWrite = "73 53 01"_hex;
constexpr auto kPlainWrite = "53"_hex;
constexpr auto kHidReadWhiteList = "78 46 4D 01"_hex;
constexpr auto kPlainReadWhiteList = "46 4D 01"_hex;
constexpr auto kHidWriteWhiteList = "78 46 4D 03"_hex;
constexpr auto kPlainWriteWhiteList = "46 4D 03"_hex;

constexpr auto kToKeyboardInterface = "78 53 01 10 02 02 00"_hex;
constexpr auto kToHidInterface = "53 23 01 30"_hex;

constexpr size_t kLongestCommand = 127;

StripeDialect currentDialect() {
  if (currentReaderIs(kTessolyHid)) return StripeDialect::kHid;
  return currentReaderIs(kTessolyKb) ? StripeDialect::kKeyboard : StripeDialect::kGravik;
}

/// The HID types put a task byte before the command that the others take.
Payload commandHead(Bytes hid, Bytes plain) {
  return Payload{currentReaderIs(kTessolyHid) ? hid : plain};
}

UxaReply askFor(uint8_t id) {
  const Payload command = commandHead(kHidRead, kPlainRead).u8(id);
  return currentReaderIs(kEjkReaders) ? sendEjk(command) : sendUxa(command);
}

int readByte(StripeSetting setting, uint8_t* value) {
  const Gate gate = uxaCodesGate().arguments(value != nullptr).serves(setting.readers);
  if (gate.refused()) return gate.code();

  const UxaReply reply = askFor(setting.id);
  const StripeValue read = settingByte(reply, currentDialect(), setting.id);
  if (read.code == kOk) *value = read.bytes.front();
  return read.code;
}

/// A value of more than one byte has a count of its own, which the setting's length includes.
Payload writeCommand(uint8_t id, Bytes value) {
  Payload command = commandHead(kHidWrite, kPlainWrite).u8(id);
  if (value.size() > 1) command.u8(value.size() + 1);
  return command.u8(value.size()).bytes(value);
}

int writeByte(StripeSetting setting, int64_t value) {
  const Gate gate = uxaCodesGate().serves(setting.readers).arguments(inRange(value, 0, UINT8_MAX));
  if (gate.refused()) return gate.code();

  const Payload command = writeCommand(setting.id, std::array{lowByte(value)});
  if (gate.is(kTessoly)) return exchangeUxaForAck(command);
  const UxaReply reply = exchangeEjk(command);
  return reply.ok() && !reply.isAck() ? kFailed : reply.code;
}

/// One bit for each flag, the first the lowest.
int bitsOf(std::initializer_list<int> flags) {
  int bits = 0;
  int position = 0;
  for (const int flag : flags) bits |= (flag != 0 ? 1 : 0) << position++;
  return bits;
}

}  // namespace

int msr_getFunctionStatus(int* enabled, int* captureMode, int* captureOption) {
  const bool hasOutputs = enabled != nullptr && captureMode != nullptr && captureOption != nullptr;
  uint8_t mode = 0;
  if (const int failure = readByte(kReadingMode, hasOutputs ? &mode : nullptr)) return failure;
  if (!inRange(mode, kOff, kCapturingWithOption)) {
    return currentReaderIs(kTessolyKb) ? kInvalidResponse : kOk;
  }

  *enabled = mode != kOff;
  if (mode != kOff) {
    *captureMode = mode >= kCapturing;
    *captureOption = mode == kCapturingWithOption;
  }
  return kOk;
}

int msr_captureMode(int captureMode, int captureOption) {
  const Gate gate =
      uxaCodesGate(inRange(captureMode, 0, 1) && inRange(captureOption, 0, 1))
          .serves(kTessoly)
          .require(captureMode != 0 || currentReaderIs(kTessolyKb), NVK_NOT_APPLICABLE);
  if (gate.refused()) return gate.code();

  if (gate.is(kTessolyKb)) return writeByte(kReadingMode, captureMode != 0 ? kCapturing : kOn);
  return writeByte(kReadingMode, captureOption != 0 ? kCapturingWithOption : kCapturing);
}

int msr_disable(void) { return writeByte(kReadingMode, kOff); }

int msr_getClearPANID(uint8_t* value) { return readByte(kClearPanDigits, value); }

int msr_setClearPANID(uint8_t value) { return writeByte(kClearPanDigits, value); }

int msr_getExpirationMask(uint8_t* value) { return readByte(kExpiryMask, value); }

int msr_setExpirationMask(int masked) { return writeByte(kExpiryMask, masked != 0 ? '0' : '1'); }

int msr_getSwipeEncryption(uint8_t* value) { return readByte(kEncryptionType, value); }

int msr_setSwipeEncryption(int type) { return writeByte(kEncryptionType, int64_t{'0'} + type); }

int msr_getSwipeForcedEncryptionOption(uint8_t* value) {
  return readByte(kForcedEncryption, value);
}

int msr_setSwipeForcedEncryptionOption(int bit0, int bit1, int bit2, int bit3) {
  return writeByte(kForcedEncryption, bitsOf({bit0, bit1, bit2, bit3}));
}

int msr_getSwipeMaskOption(uint8_t* value) { return readByte(kMaskOption, value); }

int msr_setSwipeMaskOption(int bit0, int bit1, int bit2) {
  return writeByte(kMaskOption, bitsOf({bit0, bit1, bit2}));
}

int msr_getSetting(uint8_t id, uint8_t* value, int* valueLen) {
  const OutBuffer out{value, valueLen};
  const Gate gate = uxaCodesGate().arguments(out.capacity() > 0).serves(kTessoly);
  if (gate.refused()) return gate.code();

  const UxaReply reply = askFor(id);
  const StripeValue read = settingValue(reply, currentDialect(), id);
  if (read.code != kOk) return read.code;
  return out.store(read.bytes) ? kOk : kBufferTooSmall.uxa;
}

int msr_setSetting(uint8_t id, const uint8_t* value, int valueLen) {
  const Bytes given = bytes(value, valueLen);
  const Payload command = writeCommand(id, given);
  const bool fits = command.size() <= kLongestCommand || !currentReaderIs(kTessoly);
  const Gate gate = Gate{}
                        .connected(kNotConnected.uxa)
                        .arguments(!given.empty() && fits)
                        .noCardRead(kSwipeBusy.uxa)
                        .serves(kTessoly);
  return gate.refused() ? gate.code() : exchangeUxaForAck(command);
}

int msr_RetrieveWhiteList(uint8_t* list, int* listLen) {
  const OutBuffer out{list, listLen};
  const Gate gate = uxaCodesGate().arguments(out.valid()).serves(kTessoly);
  if (gate.refused()) return gate.code();

  const UxaReply reply = sendUxa(commandHead(kHidReadWhiteList, kPlainReadWhiteList));
  const StripeValue read = whiteList(reply, currentDialect(), out.capacity());
  if (read.code != kOk) return read.code;
  return out.store(read.bytes) ? kOk : kBufferTooSmall.uxa;
}

int msr_setWhiteList(const uint8_t* list, int listLen, const uint8_t* /*unused*/) {
  constexpr int kLongestArgument = 4096;
  const Gate gate = uxaCodesGate(isRange(list, listLen, 1, kLongestArgument))
                        .serves(kTessoly)
                        .excludes(NVK_DEVICE_TESSOLY_S, kFailed);
  if (gate.refused()) return gate.code();

  Payload command = commandHead(kHidWriteWhiteList, kPlainWriteWhiteList);
  command.le16(listLen).bytes(bytes(list, listLen)).le16(0);
  return command.size() <= kLongestCommand ? exchangeUxaForAck(command) : kBadArgument.uxa;
}

int msr_switchUSBInterfaceMode(int mode) {
  // Only the HID types are kept from switching while they read.
  const bool isHid = currentReaderIs(kTessolyHid);
  const Gate gate = Gate{}
                        .connected(kNotConnected.uxa)
                        .require(!(isHid && isPINBusy), kPinBusy.uxa)
                        .require(!(isHid && isMSRBusy), kSwipeBusy.uxa)
                        .serves(kTessoly);
  if (gate.refused()) return gate.code();

  if (mode == 0) return exchangeEjk(kToHidInterface).code;
  return gate.is(kTessolyHid) ? exchangeUxaForAck(kToKeyboardInterface) : kNoSuchCommand;
}

int msr_getVersion(char* /*version*/) { return kNotOffered.onCurrentReader(); }

int msr_getKeyTypeForICCDUKPT(uint8_t* type) { return icc_getKeyTypeForICCDUKPT(type); }

int msr_setKeyTypeForICCDUKPT(uint8_t type) { return icc_setKeyTypeForICCDUKPT(type); }

int msr_getKeyFormatForICCDUKPT(uint8_t* format) { return icc_getKeyFormatForICCDUKPT(format); }

int msr_setKeyFormatForICCDUKPT(uint8_t format) { return icc_setKeyFormatForICCDUKPT(format); }
