/*
 * Feeds the motor image parser the input alone and behind a nearly complete image, then checks the
 * size of an accepted image or the text of a fault.
 */
#include "provisioning/firmware/motor_image.h"

#include <string>

#include "support/hex.h"
#include "tests/harness/fuzz/target.h"

using namespace nvk;
using namespace nvk::firmware;

namespace {

/// Records for all of a small image but its last chunk: more than an input is long.
std::string nearlyWholeImage() {
  std::string text;
  for (size_t address = 0x3000; address <= 0xFF00; address += 0x100) {
    // Makes the record's bytes add up to zero modulo 256: address 0x3000 has the checksum 0xD0, as
    // 0x30 + 0xD0 = 0x100.
    const uint8_t checksum = lowByte(0x100 - highByte(address));
    text += ":00" + toHex(std::array{highByte(address)}) + "0000" + toHex(std::array{checksum});
    text += "\r\n";
  }
  return text;
}

void check(std::string_view text) {
  const auto parsed = parseMotorImage(text);
  if (const auto* image = std::get_if<MotorImage>(&parsed)) {
    FUZZ_CHECK(image->memory.size() == (image->start == 0x3000 ? 0xD000 : 0xF000));
  } else {
    FUZZ_CHECK(isHex(std::get<MotorFault>(parsed).dataText));
  }
}

}  // namespace

FUZZ_TARGET(input) {
  // Built once and kept for later inputs.
  static const std::string start = nearlyWholeImage();
  check(asText(input));
  check(start + std::string{asText(input)});
}
