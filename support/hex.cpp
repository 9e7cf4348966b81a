#include "support/hex.h"

namespace nvk {

bool isHex(std::string_view text) {
  return std::ranges::all_of(text, [](char digit) { return hexDigitValue(digit) >= 0; });
}

void writeHex(Bytes data, char* text) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  for (const uint8_t byte : data) {
    *text++ = kDigits[byte / kDigits.size()];
    *text++ = kDigits[byte % kDigits.size()];
  }
}

std::string toHex(Bytes data) {
  std::string text(2 * data.size(), '\0');
  writeHex(data, text.data());
  return text;
}

bool readHex(std::string_view text, MutableBytes out) {
  const std::string_view digits = text.substr(0, 2 * out.size());
  if (digits.size() < 2 * out.size() || !isHex(digits)) return false;
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = lowByte(hexDigitValue(digits[2 * i]) << 4 | hexDigitValue(digits[2 * i + 1]));
  }
  return true;
}

std::optional<std::vector<uint8_t>> fromHex(std::string_view text) {
  std::vector<uint8_t> data(text.size() / 2);
  if (text.size() % 2 != 0 || !readHex(text, data)) return std::nullopt;
  return data;
}

}  // namespace nvk
