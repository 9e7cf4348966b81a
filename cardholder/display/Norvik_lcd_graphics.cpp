// The colour display of a TZ9120 as a whole: its modes, colours and images.

#include "cardholder/display/colour_display.h"
#include "cardholder/display/geometry.h"
#include "norvik/lcd_graphics.h"
#include "support/hex.h"

using namespace nvk;

namespace {

constexpr ZrgCommand kResetDisplay{0x83, 0x01};
constexpr ZrgCommand kCaptureSignature{0x83, 0x02};
constexpr ZrgCommand kEnterCustomMode{0x83, 0x08};
constexpr ZrgCommand kLeaveCustomMode{0x83, 0x09};
constexpr ZrgCommand kSetColours{0x83, 0x0A};
constexpr ZrgCommand kShowImage{0x83, 0x0E};
constexpr ZrgCommand kStartSlideShow{0x83, 0x20};
constexpr ZrgCommand kCancelSlideShow{0x83, 0x21};
constexpr ZrgCommand kSetBackground{0x83, 0x29};

constexpr int kColourSize = 3;
constexpr int kLongestFileName = 127;
constexpr int kLongestFileList = 3999;

constexpr uint8_t kSignatureOption = 0x02;

/// The wait outlasts the reader's timeout, so that the reader can report that itself.
constexpr Seconds kSignatureGrace = 3s;

bool isColour(const uint8_t* colour, int length) {
  return isRange(colour, length, kColourSize, kColourSize);
}

bool isFileName(const char* name, int length) { return isName(name, length, 1, kLongestFileName); }

/// Where and how an image or a slide show is to appear.
struct ImagePlacement {
  int x;
  int y;
  int64_t option;
  int bit0;
  int bit3;
  int bit4 = 0;
  int bit5 = 0;

  bool valid() const {
    return isOnDisplay(x, y) && areSwitches({bit0, bit3, bit4, bit5}) &&
           inRange(optionByte(), 0, UINT8_MAX);
  }

  /// A sum: a large `option` carries into the bits above it.
  int64_t optionByte() const { return 2 * option + (bit0 | bit3 << 3 | bit4 << 4 | bit5 << 5); }

  /// The coordinates, and the option byte in hexadecimal with at least `leastDigits` digits.
  Payload fields(size_t leastDigits) const {
    std::array<char, 2> digits;
    writeHex(std::array{lowByte(optionByte())}, digits.data());
    std::string_view text{digits.data(), digits.size()};
    if (text.size() > leastDigits && text.front() == '0') text.remove_prefix(1);
    return numberFields({x, y}).cString(text);
  }
};

}  // namespace

int lcd_resetInitialState(void) {
  return askColourDisplay(colourDisplayGate(), kResetDisplay).code;
}

int lcd_customDisplayMode(int mode) {
  const Gate gate = colourDisplayGate(isSwitch(mode));
  return askColourDisplay(gate, mode == 1 ? kEnterCustomMode : kLeaveCustomMode).code;
}

int lcd_setForeBackColor(const uint8_t* fore, int foreLen, const uint8_t* back, int backLen) {
  const Gate gate = colourDisplayGate(isColour(fore, foreLen) && isColour(back, backLen));
  if (gate.refused()) return gate.code();

  Payload colours;
  colours.u8(0).bytes(bytes(fore, foreLen)).u8(0).bytes(bytes(back, backLen));
  const int result = askColourDisplay(gate, kSetColours, colours).code;
  // The colours are set by now, whether or not the display is then cleared in them.
  if (result == kOk) askColourDisplay(gate, kClearColourDisplay);
  return result;
}

int lcd_captureSignature(int timeout) {
  const Gate gate = colourDisplayGate();
  if (gate.refused()) return gate.code();

  return sendZrg(kCaptureSignature, Payload{}.u8(timeout).u8(kSignatureOption),
                 {.timeout = Seconds{timeout} + kSignatureGrace})
      .code;
}

int lcd_setBackgroundImage(const char* file, int fileLen, int enable) {
  const Gate gate = colourDisplayGate(enable == 0 || (enable == 1 && isFileName(file, fileLen)));
  if (gate.refused()) return gate.code();

  Payload request = numberFields({enable});
  if (enable == 1) request.cString(textOf(file, fileLen));
  return askColourDisplay(gate, kSetBackground, request).code;
}

int lcd_setDisplayImage(const char* file, int fileLen, int x, int y, int option, int optionBit3,
                        int optionBit0) {
  const ImagePlacement placement{x, y, option, optionBit0, optionBit3};
  const Gate gate = colourDisplayGate(isFileName(file, fileLen) && placement.valid());
  if (gate.refused()) return gate.code();

  Payload request = placement.fields(/*leastDigits=*/1);
  return askColourDisplay(gate, kShowImage, request.cString(textOf(file, fileLen))).code;
}

int lcd_startSlideShow(const char* files, int filesLen, int x, int y, int option, int optionBit3,
                       int optionBit4, int optionBit5, int value1, int value2, int optionBit0) {
  const ImagePlacement placement{x, y, option, optionBit0, optionBit3, optionBit4, optionBit5};
  const Gate gate =
      colourDisplayGate(isName(files, filesLen, 1, kLongestFileList) && placement.valid());
  if (gate.refused()) return gate.code();

  Payload request = placement.fields(/*leastDigits=*/2);
  request.bytes(numberFields({value1, value2})).cString(textOf(files, filesLen));
  return askColourDisplay(gate, kStartSlideShow, request).code;
}

int lcd_cancelSlideShow(uint8_t* out, int* outLen) {
  const OutBuffer reason{out, outLen};
  const ZrgReply reply =
      askColourDisplay(colourDisplayGate(reason.capacity() >= kReasonSize), kCancelSlideShow);
  if (reply.ok()) reason.setLength(0);
  return passOnReason(reply, reason);
}
