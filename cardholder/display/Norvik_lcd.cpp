// The display callback, and lines of text on the PIN pads and the VAQ2 readers.

#include "cardholder/display/colour_display.h"
#include "cardholder/display/screen_model.h"
#include "cardholder/pin/pin_entry.h"
#include "link/callbacks.h"
#include "support/hex.h"

using namespace nvk;

namespace {

constexpr auto kClearLine = "8A 46 01"_hex;
constexpr auto kSavePrompt = "8A 46 24"_hex;
constexpr auto kShowPrompt = "8A 46 25"_hex;
constexpr auto kShowMessage = "8A 46 26"_hex;
constexpr auto kSwitchBacklight = "8A 53 01 04 01"_hex;
constexpr auto kReadBacklight = "8A 52 01 04"_hex;

constexpr int kPadLines = 4;
constexpr int kPadColumns = 20;
constexpr int kPadPrompts = 10;
constexpr size_t kBacklightStatusOffset = 5;

constexpr ZrgCommand kClearVaq2Lines{0xF0, 0xF9};
constexpr ZrgCommand kSetVaq2Backlight{0x83, 0x2F};
constexpr int kBrightest = 100;

struct Vaq2Line {
  ZrgCommand command;
  int columns;
};

constexpr Vaq2Line kVaq2Lines[] = {{{0xF0, 0xFC}, 32}, {{0xF0, 0xFD}, 16}};

bool isPadLine(int line) { return inRange(line, 1, kPadLines); }
bool isPadText(const uint8_t* text, int length) { return isRange(text, length, 1, kPadColumns); }
bool isPrompt(int index) { return inRange(index, 0, kPadPrompts - 1); }

Gate padGate(bool goodArguments, CodePair withoutReader = kNotConnected.uxa) {
  return Gate{}
      .connected(withoutReader)
      .require(isRkPadInUse(), kNotOffered)
      .arguments(goodArguments, kBadArgument.uxa);
}

/// For the commands that report every refusal of the pad as 10, without its code.
UxaReply askPad(Bytes command) {
  UxaReply reply = exchangeUxa(command, {.capacity = kShortReply});
  if (reply.ok() && !reply.isAck()) reply.code = reply.isNak() ? kFailed : kInvalidResponse;
  return reply;
}

int showOnVaq2(int line, const uint8_t* text, int length) {
  if (!inRange(line, 1, lengthOf(kVaq2Lines))) return kBadArgument.zrg;
  const auto& [command, columns] = kVaq2Lines[line - 1];
  if (!isRange(text, length, 1, columns)) return kBadArgument.zrg;
  return sendZrg(command, bytes(text, length)).code;
}

int sendVaq2Backlight(bool on, uint8_t level) {
  return sendZrg(kSetVaq2Backlight, Payload{}.u8(on).u8(level).zeros(2)).code;
}

}  // namespace

void lcd_registerCallBk(LCDCallback callback) { s_pLCD_f.set(callback); }

int lcd_getVersion(char* /*version*/) { return kNotOffered.onCurrentReader(); }

int lcd_clearDisplay(uint8_t line) {
  if (currentReaderIs(kTz9120)) {
    return askColourDisplay(colourDisplayGate(), kClearColourDisplay).code;
  }
  if (isVaq2Itself()) return sendZrg(kClearVaq2Lines).code;

  const Gate gate = padGate(line < kPadLines || line == LCD_ALL_LINES, kNotConnected);
  if (gate.refused()) return gate.code();
  return askPad(Payload{kClearLine}.u8(line)).code;
}

int lcd_savePrompt(int index, const uint8_t* text, int textLen) {
  const Gate gate = padGate(isPrompt(index) && isPadText(text, textLen));
  if (gate.refused()) return gate.code();
  return exchangeUxaForAck(Payload{kSavePrompt}.u8(index).bytes(bytes(text, textLen)));
}

int lcd_displayPrompt(int index, int line) {
  const Gate gate = padGate(isPrompt(index) && isPadLine(line));
  if (gate.refused()) return gate.code();
  return exchangeUxaForAck(Payload{kShowPrompt}.u8(line - 1).u8(index));
}

int lcd_displayMessage(int line, const uint8_t* text, int textLen) {
  if (isVaq2Itself()) return showOnVaq2(line, text, textLen);

  const Gate gate = padGate(isPadLine(line) && isPadText(text, textLen));
  if (gate.refused()) return gate.code();
  return exchangeUxaForAck(Payload{kShowMessage}.u8(line - 1).bytes(bytes(text, textLen)));
}

int lcd_enableBacklight(int on) {
  const Gate gate = padGate(isSwitch(on));
  if (gate.refused()) return gate.code();
  return exchangeUxaForAck(Payload{kSwitchBacklight}.u8(on));
}

int lcd_getBacklightStatus(int* status) {
  const Gate gate = padGate(status != nullptr);
  if (gate.refused()) return gate.code();

  const UxaReply reply = askPad(kReadBacklight);
  if (!reply.ok()) return reply.code;
  if (reply.size() <= kBacklightStatusOffset) return kFailed;
  *status = byteAt(reply.bytes, kBacklightStatusOffset);
  return kOk;
}

int lcd_setBacklight(uint8_t on, uint8_t level) {
  const Gate gate = vaq2DisplayGate(isSwitch(on) && level <= kBrightest);
  if (gate.refused()) return gate.code();

  const PollerHandOff handOff;  // The poller stays aside between the two tries.
  const int result = sendVaq2Backlight(on != 0, level);
  return result == ZRG_STATUS_BAD_PARAMETER ? sendVaq2Backlight(level != 0, level) : result;
}
