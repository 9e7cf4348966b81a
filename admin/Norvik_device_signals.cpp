// A reader's lights and sounds.

#include "link/command_gates.h"
#include "link/exchange.h"
#include "norvik/admin.h"
#include "support/hex.h"

using namespace nvk;

namespace {

constexpr auto kSwipeLed = "78 46 06"_hex;
constexpr auto kChipLed = "72 46 20"_hex;
constexpr auto kBeep = "78 46 04"_hex;

constexpr ZrgCommand kUserInterface{0x01, 0x02};
constexpr ZrgCommand kBlueLedOff{0xF0, 0xF6};
constexpr ZrgCommand kBlueLedOn{0xF0, 0xF7};
constexpr ZrgCommand kYellowLedOff{0xF0, 0xFA};
constexpr ZrgCommand kYellowLedOn{0xF0, 0xFB};
constexpr ZrgCommand kBuzzer{0xF0, 0xFE};
constexpr ZrgCommand kIndicator{0xF0, 0xFF};

/// A Tessoly has one swipe LED and one beeper.
constexpr int kOnlyIndex = 1;

constexpr auto kLedModes = "00 01 02 11 12 21 22"_hex;
constexpr uint8_t kLedBlinks = 0x02;
constexpr int kLastChipLedControl = 2;
constexpr std::array kChipLedIntervals{0, 500, 1000, 1500};
constexpr int kLowestFrequency = 1000;
constexpr int kHighestFrequency = 20000;

constexpr int kUserInterfaceSize = 4;
constexpr int kYellowIndicator = 1;
constexpr int kLastIndicator = 3;
constexpr int kShortestPattern = 4;
constexpr int kLongestPattern = 25;

bool isOneOf(const auto& choices, int value) { return std::ranges::count(choices, value) != 0; }

Gate withTessolyLeds(const Gate& gate) {
  return gate.serves(kAllReaders - kEjkReaders).serves(kTessoly, kFailed);
}

}  // namespace

int device_controlLED(uint8_t index, uint8_t mode, int onTime, int offTime) {
  const Gate gate = withTessolyLeds(uxaCommandGate())
                        .arguments(index == kOnlyIndex && isOneOf(kLedModes, mode) &&
                                   isWord(onTime) && isWord(offTime));
  if (gate.refused()) return gate.code();

  Payload command{kSwipeLed};
  command.u8(index).u8(mode);
  if ((mode & kLedBlinks) != 0) command.be16(onTime).be16(offTime);
  return sendUxa(command).acknowledgement();
}

int device_controlLED_MSR(uint8_t mode, int onTime, int offTime) {
  return device_controlLED(kOnlyIndex, mode, onTime, offTime);
}

int device_controlLED_ICC(int control, int interval) {
  const bool good =
      inRange(control, 0, kLastChipLedControl) && isOneOf(kChipLedIntervals, interval);
  const Gate gate = withTessolyLeds(uxaCommandGate().arguments(good, kBadArgument.uxa));
  if (gate.refused()) return gate.code();

  const auto send = gate.is(kTessolyKb) ? sendEjk : sendUxa;
  return send(Payload{kChipLed}.u8(control).be16(interval), {}).acknowledgement();
}

int device_controlBeep(int index, int frequency, int duration) {
  const Gate gate = uxaCommandGate().serves(kTessoly).arguments(
      index == kOnlyIndex && inRange(frequency, kLowestFrequency, kHighestFrequency) &&
      inRange(duration, 1, UINT16_MAX));
  if (gate.refused()) return gate.code();

  return sendUxa(Payload{kBeep}.u8(index).be16(frequency).be16(duration)).acknowledgement();
}

int device_controlUserInterface(const uint8_t* values) {
  const Gate gate = idleZrgReaderGate(values != nullptr)
                        .excludes(kUxaReaders | kDulvexIV, kFailed)
                        .serves(kZrgReaders);
  return sendThrough(gate, kUserInterface, bytes(values, kUserInterfaceSize));
}

int device_controlIndicator(int indicator, int on) {
  const Gate gate =
      zrgCommandGate(kTz9120).arguments(inRange(indicator, 0, kLastIndicator) && isSwitch(on));
  if (gate.refused()) return gate.code();

  if (indicator == kYellowIndicator) return sendZrg(on != 0 ? kYellowLedOn : kYellowLedOff).code;
  return sendZrg(kIndicator, Payload{}.u8(indicator).u8(on)).code;
}

int device_enableBlueLED(const uint8_t* pattern, int patternLen) {
  const Gate gate = zrgCommandGate(kVaq2).arguments(
      patternLen == 0 || isRange(pattern, patternLen, kShortestPattern, kLongestPattern));
  return sendThrough(gate, kBlueLedOn, bytes(pattern, patternLen));
}

int device_disableBlueLED(void) { return sendThrough(zrgCommandGate(kVaq2), kBlueLedOff); }

int device_turnOnYellowLED(void) { return sendThrough(zrgCommandGate(kVaq2), kYellowLedOn); }

int device_turnOffYellowLED(void) { return sendThrough(zrgCommandGate(kVaq2), kYellowLedOff); }

int device_buzzerOnOff(void) { return sendThrough(zrgCommandGate(kVaq2), kBuzzer); }
