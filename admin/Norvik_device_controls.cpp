// The buttons, display, antenna and security state of VAQ2 readers.

#include "link/command_gates.h"
#include "link/exchange.h"
#include "norvik/admin.h"

using namespace nvk;

namespace {

constexpr ZrgCommand kInterfaceSetting{0x01, 0x05};
constexpr ZrgCommand kMemoryUsage{0x09, 0x30};
constexpr ZrgCommand kAntenna{0x28, 0x01};
constexpr ZrgCommand kLoadCaCertificate{0xC7, 0x17};
constexpr ZrgCommand kSecurityState{0xC7, 0x3A};
constexpr ZrgCommand kWriteButtons{0xF0, 0xF4};
constexpr ZrgCommand kReadButtons{0xF0, 0xF5};
constexpr ZrgCommand kClearDisplay{0xF0, 0xF9};

struct DisplayLine {
  ZrgCommand command;
  int width;
};
constexpr DisplayLine kFirstLine{{0xF0, 0xFC}, 32};
constexpr DisplayLine kSecondLine{{0xF0, 0xFD}, 16};

constexpr int kHighestButtonValue = 30;
constexpr uint8_t kExternalPrompts = 0x08;
constexpr uint8_t kTamperTag = 0x11;
constexpr size_t kCertificateGap = 3;

/// Asks for three numbers and stores all of them or none.
template <typename Number>
int readThree(ZrgCommand query, Number (Cursor::*read)(), Number* first, Number* second,
              Number* third) {
  const Gate gate =
      zrgCommandGate(kVaq2).arguments(first != nullptr && second != nullptr && third != nullptr);
  if (gate.refused()) return gate.code();

  const ZrgReply reply = sendZrg(query);
  if (!reply.ok()) return reply.code;
  Cursor cursor{reply.data()};
  std::array<Number, 3> numbers;
  for (Number& number : numbers) number = (cursor.*read)();
  if (!cursor.ok()) return kFailed;

  *first = numbers[0];
  *second = numbers[1];
  *third = numbers[2];
  return kOk;
}

int showLine(DisplayLine line, const char* text, int length) {
  const Gate gate = zrgCommandGate(kVaq2).arguments(isRange(text, length, 1, line.width));
  if (gate.refused()) return gate.code();

  return sendZrg(line.command, asBytes({text, static_cast<size_t>(length)})).code;
}

/// These items are not BER: tag and length have one byte each, whatever their value.
Bytes tamperItem(Bytes items) {
  for (Cursor cursor{items}; !cursor.atEnd();) {
    const uint8_t tag = cursor.u8();
    const Bytes value = cursor.takeUpTo(cursor.u8());
    if (tag == kTamperTag) return value;
  }
  return {};
}

}  // namespace

int device_configureButtons(uint8_t first, uint8_t second, uint8_t value) {
  const Gate gate = zrgCommandGate(kVaq2).arguments(isSwitch(first) && isSwitch(second) &&
                                                    value <= kHighestButtonValue);
  return sendThrough(gate, kWriteButtons, std::array{first, second, value});
}

int device_getButtonConfiguration(uint8_t* first, uint8_t* second, uint8_t* value) {
  return readThree(kReadButtons, &Cursor::u8, first, second, value);
}

int device_getDeviceMemoryUsageInfo(uint32_t* first, uint32_t* second, uint32_t* third) {
  return readThree(kMemoryUsage, &Cursor::be32, first, second, third);
}

int device_lcdDisplayClear(void) { return sendThrough(zrgCommandGate(kVaq2), kClearDisplay); }

int device_lcdDisplayLine1Message(const char* text, int textLen) {
  return showLine(kFirstLine, text, textLen);
}

int device_lcdDisplayLine2Message(const char* text, int textLen) {
  return showLine(kSecondLine, text, textLen);
}

int device_enableExternalLCDMessages(int enable) {
  const Gate gate = zrgCommandGate(kVaq2).arguments(isSwitch(enable));
  if (gate.refused()) return gate.code();

  const PollerHandOff fromReadToWrite;
  const ZrgReply current = sendZrg(kInterfaceSetting);
  if (!current.ok()) return current.code;
  Cursor cursor{current.data()};
  const uint8_t bits = (cursor.u8() & ~kExternalPrompts) | (enable != 0 ? kExternalPrompts : 0);
  const std::array setting{bits, cursor.u8()};
  if (!cursor.ok()) return kFailed;

  const int result = sendZrg(kInterfaceSetting, setting).code;
  if (result == kOk) extLCDMessage = enable != 0;
  return result;
}

int device_enableRFAntenna(int on) {
  return sendThrough(zrgCommandGate(kVaq2).arguments(isSwitch(on)), kAntenna, Payload{}.u8(on));
}

int device_getTamperStatus(uint32_t* tampered) {
  const Gate gate = zrgCommandGate(kVaq2).arguments(tampered != nullptr);
  if (gate.refused()) return gate.code();

  const ZrgReply reply = sendZrg(kSecurityState);
  if (!reply.ok()) return reply.code;
  const Bytes state = tamperItem(reply.data());
  if (state.empty()) return kFailed;
  *tampered = state.front() != 0;
  return kOk;
}

int device_loadCertCA(uint8_t kind, const uint8_t* certificate, int certificateLen) {
  const Bytes content = bytes(certificate, certificateLen);
  return sendThrough(zrgCommandGate(kVaq2).arguments(!content.empty()), kLoadCaCertificate,
                     Payload{}.u8(kind).zeros(kCertificateGap).bytes(content));
}
