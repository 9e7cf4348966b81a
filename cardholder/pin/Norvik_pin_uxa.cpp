// The pads that speak UXA: the Halvard Pro, and the RK pads, also behind a VAQ2 reader. Where that
// reader's own pad can do the same, its form is here too.

#include "cardholder/pin/pin_cancel.h"
#include "cardholder/pin/prompt_rules.h"
#include "link/exchange.h"
#include "link/hex_command.h"
#include "norvik/pin.h"
#include "support/guarded.h"

using namespace nvk;

namespace {

constexpr auto kGetHalvardPin = "76 46 AE 0E 00"_hex;
constexpr auto kGetPin = "75 46 07"_hex;
constexpr auto kGetFunctionKey = "75 46 0B"_hex;
constexpr auto kGetDigits = "75 46 22"_hex;
constexpr auto kGetAmount = "75 46 23"_hex;
constexpr auto kSetKeyValues = "75 46 25"_hex;
constexpr auto kBeeperOn = "75 46 01 01 01"_hex;
constexpr auto kTone = "75 46 01 02"_hex;

constexpr ZrgCommand kZrgFunctionKey{0x62, 0x02};
constexpr ZrgCommand kZrgBeep{0xF0, 0xFE};

constexpr int kOnlyPanSource = 1;
constexpr int kCharCodeSize = 2;

Gate rkPad() {
  return uxaCommandGate()
      .serves(kRkPads | kVaq2, kNotSupported.uxa)
      .require(isRkPadInUse(), kNotAllowed.zrg);
}

/// The poller would take what the pad sends through the reader.
Gate unpolledRkPad() {
  return rkPad().require(!(currentReaderIs(kVaq2) && AutoPollOn), kNotAllowed.zrg);
}

/// The checks that follow those of the reader.
Gate ready(const Gate& pad, bool goodArguments) {
  return pad.arguments(goodArguments, kBadArgument.uxa)
      .noCardRead(kSwipeBusy.uxa)
      .noPinEntry(kPinBusy.uxa);
}

bool isRkTimeout(int timeout) { return inRange(timeout, 0, UINT8_MAX); }

int sendRkSetting(Bytes command) {
  const UxaReply reply = exchangeUxa(command, {.capacity = kShortReply});
  return reply.isNak() ? kFailed : reply.acknowledgement();
}

Payload halvardPrompt(int mode, int firstTimeout, int secondTimeout, std::string_view charCode) {
  constexpr size_t kFieldSize = 2;
  Payload command{kGetHalvardPin};
  command.u8(mode).u8(kOnlyPanSource);
  command.le16(kFieldSize).le16(firstTimeout).le16(kFieldSize).le16(secondTimeout);
  command.le16(kFieldSize).text(charCode);
  guarded([&] { NVK_LOG("HJ Command %s", toHex(command).c_str()); });
  return command;
}

struct DigitPrompt {
  int messageId;
  int messageType;
  int keyFlag;
  int minLength;
  int maxLength;
  int timeout;

  bool valid() const {
    constexpr int kLastMessageId = 90;
    constexpr int kLastMessageType = 4;
    constexpr int kMostDigits = 16;
    return isRkTimeout(timeout) && inRange(messageId, 1, kLastMessageId) &&
           inRange(messageType, 0, kLastMessageType) &&
           isDigitRange(minLength, maxLength, 1, kMostDigits) && inRange(keyFlag, 0, 1);
  }
};

int promptForDigits(Bytes head, const DigitPrompt& prompt) {
  const Gate gate = ready(unpolledRkPad(), prompt.valid());
  if (gate.refused()) return gate.code();

  Payload command{head};
  command.u8(prompt.keyFlag).u8(prompt.maxLength).u8(prompt.minLength);
  command.bytes(commandFromHex(pin_getSecureMessage(prompt.messageId, prompt.messageType)));
  return startEntry({EntryKind::kRkDigits, Seconds{prompt.timeout}, command});
}

int getVaq2FunctionKey(int timeout) {
  const Gate gate = Gate{}.noAutoPoll().noPinEntry(kPinBusy.uxa).arguments(timeout <= kPadTimeout);
  if (gate.refused()) return gate.code();
  return startEntry(
      {EntryKind::kFunctionKey, waitFor(boundedTimeout(timeout)), {}, kZrgFunctionKey});
}

/// Both values as hexadecimal text, each with its low byte first.
Payload toneCommand(int first, int second) {
  std::array<char, 4 * sizeof(uint16_t)> digits{};
  writeHex(Payload{}.le16(first).le16(second), digits.data());
  return Payload{kTone}.text({digits.data(), digits.size()});
}

}  // namespace

int pin_getPIN(int mode, int panSource, const char* /*pan*/, int panLength, int firstTimeout,
               int secondTimeout, const char* charCode, int charCodeLength) {
  constexpr int kLastMode = 3;
  constexpr int kAcceptingNak = 3;
  const bool hasCharCode = isRange(charCode, charCodeLength, kCharCodeSize, kCharCodeSize);
  const Gate gate = uxaCommandGate()
                        .noCardRead(kSwipeBusy.uxa)
                        .arguments(panSource == kOnlyPanSource && panLength == 0, kBadArgument.uxa)
                        .noPinEntry(kPinBusy.uxa)
                        .serves(kHalvard)
                        .arguments(inRange(mode, 0, kLastMode) && firstTimeout >= 0 &&
                                   secondTimeout >= 0 && (mode == 0 || hasCharCode));
  if (gate.refused()) return gate.code();

  const Payload command =
      mode == 0 ? Payload{kHalvardCancel}
                : halvardPrompt(mode, firstTimeout, secondTimeout, {charCode, kCharCodeSize});
  return startEntry({.kind = EntryKind::kHalvardPin,
                     .wait = Seconds{firstTimeout} + Seconds{secondTimeout},
                     .data = command,
                     .alsoAccepted = kAcceptingNak});
}

int pin_getEncryptedPIN(int option, const char* pan, int panLength, const char* extraData,
                        int extraLength, int timeout) {
  constexpr int kLastOption = 17;
  constexpr int kShortestPan = 5;
  const bool goodExtra =
      extraData != nullptr ? inRange(extraLength, 1, UINT8_MAX) : extraLength == 0;
  const Gate gate =
      ready(unpolledRkPad(), isRkTimeout(timeout) && inRange(option, 0, kLastOption) &&
                                 isRange(pan, panLength, kShortestPan, INT32_MAX) && goodExtra);
  if (gate.refused()) return gate.code();

  Payload command{kGetPin};
  command.u8(option)
      .bytes(textBytes(pan, panLength))
      .u8(extraLength)
      .bytes(textBytes(extraData, extraLength));
  return startEntry({EntryKind::kRkPin, Seconds{timeout}, command});
}

int pin_promptForKeyInput(int messageId, int messageType, int keyFlag, int minLength, int maxLength,
                          int timeout) {
  return promptForDigits(kGetDigits,
                         {messageId, messageType, keyFlag, minLength, maxLength, timeout});
}

int pin_promptForAmountInput(int messageId, int messageType, int minLength, int maxLength,
                             int timeout) {
  return promptForDigits(kGetAmount, {messageId, messageType, 0, minLength, maxLength, timeout});
}

int pin_getFunctionKey(int timeout) {
  if (isVaq2Itself()) return getVaq2FunctionKey(timeout);

  const Gate gate = ready(rkPad(), isRkTimeout(timeout));
  if (gate.refused()) return gate.code();
  return startEntry({EntryKind::kRkFunctionKey, Seconds{timeout}, kGetFunctionKey});
}

int pin_setKeyValues(int value) {
  const Gate gate = ready(rkPad(), inRange(value, 0, 1));
  return gate.refused() ? gate.code() : sendRkSetting(Payload{kSetKeyValues}.u8(value));
}

int pin_sendBeep(int beepValue1, int beepValue2) {
  if (isVaq2Itself()) return sendZrg(kZrgBeep).code;

  constexpr int kLeastFirstValue = 200;
  constexpr int kMostFirstValue = 20'000;
  constexpr int kLeastSecondValue = 16;
  const Gate gate = ready(rkPad(), inRange(beepValue1, kLeastFirstValue, kMostFirstValue) &&
                                       inRange(beepValue2, kLeastSecondValue, UINT16_MAX));
  if (gate.refused()) return gate.code();

  if (const int failure = sendRkSetting(kBeeperOn)) return failure;
  return sendRkSetting(toneCommand(beepValue1, beepValue2));
}
