// The prompts of the pads that are built into ZRG readers.

#include "cardholder/pin/pin_replies.h"
#include "cardholder/pin/prompt_rules.h"
#include "support/hex.h"

using namespace nvk;

namespace {

constexpr ZrgCommand kCapturePin{kPadCommand, 0x01};
constexpr ZrgCommand kGetDigits{kPadCommand, 0x03};
constexpr ZrgCommand kGetAmount{kPadCommand, 0x04};
constexpr ZrgCommand kGetDigitsOrSwipe{kPadCommand, 0x05};
constexpr ZrgCommand kGetText{kPadCommand, 0x06};
constexpr ZrgCommand kGetFelicaCode{kFelicaCommand, 0x45};

constexpr int kBadPromptArgument = kBadArgument.zrg;
constexpr int kMostDigits = 16;
constexpr int kLineWidth = 16;

Gate idlePad() {
  return uxaCommandGate().noPinEntry(kPinBusy.uxa).noCardRead(kSwipeBusy.uxa).noCamera();
}

bool isField(const void* data, int length, int most) {
  return isRange(data, length) && length <= most;
}

/// A message that is given a length must not be the empty text.
bool isMessage(const char* message, int length, int most) {
  return isField(message, length, most) && (length == 0 || *message != '\0');
}

bool isPromptValue(const unsigned char* value, int length) {
  constexpr int kSize = 256;
  return isRange(value, length, kSize, kSize);
}

bool isCaptureMode(int mode) {
  constexpr auto kModes = "00 01 10 11 20 21 80 81 90 91"_hex;
  return std::ranges::find(kModes, mode) != kModes.end();
}

/// The data of a PIN capture, with one message or two.
Payload captureData(int mode, Bytes pan, int minLength, int maxLength,
                    std::initializer_list<Bytes> messages) {
  Payload data;
  data.u8(mode).u8(pan.size()).bytes(pan).u8(maxLength).u8(minLength);
  for (const Bytes message : messages) data.u8(message.size()).bytes(message);
  return data;
}

/// The data of the prompts for digits and amounts begin alike.
Payload digitsHead(int keyFlag, int minLength, int maxLength) {
  return Payload{}.u8(keyFlag).u8(maxLength).u8(minLength);
}

bool isTextMode(unsigned char mode, unsigned char param1, unsigned char param2) {
  constexpr int kLastParameter = 6;
  return mode == 0 || (mode == 1 && std::max(param1, param2) <= kLastParameter);
}

bool isTextRange(unsigned char inputType, int minLength, int maxLength) {
  constexpr int kLongInputType = 7;
  constexpr int kMostCharacters = 20;
  constexpr int kMostLongCharacters = 64;
  return inputType <= kLongInputType &&
         isDigitRange(minLength, maxLength, 1,
                      inputType == kLongInputType ? kMostLongCharacters : kMostCharacters);
}

}  // namespace

int pin_capturePin(int timeout, int mode, const unsigned char* pan, int panLength, int minLength,
                   int maxLength, const char* message, int messageLength) {
  constexpr int kShortestPin = 4;
  constexpr int kLongestPin = 12;
  const Gate gate = idlePad().arguments(
      timeout <= kPadTimeout && isCaptureMode(mode) &&
          isDigitRange(minLength, maxLength, kShortestPin, kLongestPin) &&
          isMessage(message, messageLength, UINT8_MAX) && isField(pan, panLength, UINT8_MAX),
      kBadPromptArgument);
  if (gate.refused()) return gate.code();

  const Payload data = captureData(mode, bytes(pan, panLength), minLength, maxLength,
                                   {textBytes(message, messageLength)});
  return startEntry(
      {EntryKind::kPinCapture, waitOrDefault(boundedTimeout(timeout)), data, kCapturePin});
}

int pin_capturePinExt(int mode, const unsigned char* pan, int panLength, int minLength,
                      int maxLength, const char* message1, int message1Length, const char* message2,
                      int message2Length) {
  const Gate gate = idlePad().arguments(isMessage(message1, message1Length, UINT8_MAX) &&
                                            isMessage(message2, message2Length, UINT8_MAX) &&
                                            isField(pan, panLength, UINT8_MAX),
                                        kBadPromptArgument);
  if (gate.refused()) return gate.code();

  const Payload data =
      captureData(mode, bytes(pan, panLength), minLength, maxLength,
                  {textBytes(message1, message1Length), textBytes(message2, message2Length)});
  return startEntry({EntryKind::kOpenPinCapture, kNoDeadline, data, kCapturePin});
}

int pin_promptForNumericKeyWithSwipe(int timeout, unsigned char keyFlag, int minLength,
                                     int maxLength, const char* message1, int message1Length,
                                     const char* message2, int message2Length,
                                     const unsigned char* promptValue, int promptValueLength) {
  const Gate gate =
      idlePad().arguments(timeout <= UINT16_MAX && isField(message1, message1Length, kLineWidth) &&
                              isField(message2, message2Length, kLineWidth) &&
                              isPromptValue(promptValue, promptValueLength) &&
                              isDigitRange(minLength, maxLength, 1, kMostDigits),
                          kBadPromptArgument);
  if (gate.refused()) return gate.code();

  Payload text{textBytes(message1, message1Length)};
  if (message2Length > 0) text.u8(0).bytes(textBytes(message2, message2Length));

  const int seconds = raisedTimeout(timeout);
  Payload data = digitsHead(keyFlag, minLength, maxLength);
  data.u8(text.size()).bytes(text).bytes(bytes(promptValue, promptValueLength)).be16(seconds);
  return startEntry({EntryKind::kAmount, waitOrDefault(seconds), data, kGetDigitsOrSwipe});
}

int pin_promptForNumericKey(int timeout, int keyFlag, int minLength, int maxLength,
                            const char* message, int messageLength,
                            const unsigned char* promptValue, int promptValueLength) {
  const Gate gate = idlePad().arguments(timeout <= UINT16_MAX && inRange(keyFlag, 0, 1) &&
                                            isMessage(message, messageLength, kLineWidth) &&
                                            isPromptValue(promptValue, promptValueLength) &&
                                            isDigitRange(minLength, maxLength, 1, kMostDigits),
                                        kBadPromptArgument);
  if (gate.refused()) return gate.code();

  Payload data = digitsHead(keyFlag, minLength, maxLength);
  data.bytes(textBytes(message, messageLength)).bytes(bytes(promptValue, promptValueLength));
  return startEntry({EntryKind::kText, waitFor(raisedTimeout(timeout)), data, kGetDigits});
}

int pin_promptForAmount(int timeout, int minLength, int maxLength, const char* message,
                        int messageLength, const unsigned char* promptValue,
                        int promptValueLength) {
  constexpr int kMostAmountDigits = 15;
  const Gate gate = uxaCommandGate()
                        .noCardRead(kSwipeBusy.uxa)
                        .noCamera()
                        .arguments(timeout <= kPadTimeout && isRange(message, messageLength) &&
                                       isPromptValue(promptValue, promptValueLength) &&
                                       isDigitRange(minLength, maxLength, 1, kMostAmountDigits),
                                   kBadPromptArgument)
                        .noPinEntry(kPinBusy.uxa);
  if (gate.refused()) return gate.code();

  Payload data = digitsHead(0, minLength, maxLength);
  data.bytes(textBytes(message, messageLength)).bytes(bytes(promptValue, promptValueLength));
  return startEntry({EntryKind::kAmount, waitFor(boundedTimeout(timeout)), data, kGetAmount});
}

int pin_inputFromPrompt(unsigned char mode, unsigned char param1, unsigned char param2,
                        int minLength, int maxLength, const char* charCode, unsigned char inputType,
                        const char* text, int textLength, int timeout) {
  constexpr size_t kCharCodeSize = 2;
  const int64_t sizeWithNul = int64_t{textLength} + 1;
  const Gate gate =
      idlePad()
          .require(isTZ7190, kNotAllowed.zrg)
          .arguments(isTextMode(mode, param1, param2) && textOf(charCode).size() == kCharCodeSize &&
                         isTextRange(inputType, minLength, maxLength) &&
                         isRange(text, textLength) && inRange(sizeWithNul, minLength, maxLength) &&
                         inRange(timeout, 0, UINT16_MAX),
                     kBadPromptArgument);
  if (gate.refused()) return gate.code();

  Payload data;
  data.u8(mode).u8(param1).u8(param2).u8(maxLength).u8(minLength).text(charCode).u8(inputType);
  data.be16(sizeWithNul).bytes(textBytes(text, textLength)).u8(0).be16(timeout);
  return startEntry({EntryKind::kText, waitOrDefault(timeout), data, kGetText, kMoreFrames});
}

int pin_getPanEntry(int entryOption1, int entryOption2, int entryOption3, int entryOption4,
                    int entryOption5, int timeout, int entryOption6) {
  // The bits of two option bytes; the lowest is always set.
  constexpr uint16_t kFixedOption = 0x0100;
  const struct {
    int value;
    uint16_t bit;
  } options[] = {{entryOption1, 0x0200}, {entryOption2, 0x0400}, {entryOption3, 0x0800},
                 {entryOption4, 0x1000}, {entryOption5, 0x2000}, {entryOption6, 0x0080}};

  Gate gate = uxaCommandGate()
                  .noCardRead(kSwipeBusy.uxa)
                  .noPinEntry(kPinBusy.uxa)
                  .noCamera()
                  .arguments(inRange(timeout, 0, UINT16_MAX), kBadPromptArgument);
  uint16_t bits = kFixedOption;
  for (const auto& [value, bit] : options) {
    gate = gate.arguments(inRange(value, 0, 1), kBadPromptArgument);
    if (value != 0) bits |= bit;
  }
  if (gate.refused()) return gate.code();

  return startEntry({EntryKind::kPanEntry, waitFor(timeout), Payload{}.le16(timeout).be16(bits)});
}

int felica_getCode(void) {
  const Gate gate = idlePad();
  if (gate.refused()) return gate.code();
  return startEntry({EntryKind::kFelicaCode, waitFor(kPadTimeout), {}, kGetFelicaCode});
}
