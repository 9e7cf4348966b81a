// Hexadecimal text: written in upper case, read in either.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/bytes.h"

namespace nvk {

/// 0 to 15, or -1 for a character that is no hexadecimal digit.
constexpr int hexDigitValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return -1;
}

/// Whether every character is a hexadecimal digit.
bool isHex(std::string_view text);

/// Writes two characters for each byte, and no NUL, into `text`, which must have the room.
void writeHex(Bytes data, char* text);
std::string toHex(Bytes data);

/// Fills `out` from the first two characters per byte; false when they are not all digits.
[[nodiscard]] bool readHex(std::string_view text, MutableBytes out);

/// The bytes of a text that consists of pairs of digits and nothing else.
std::optional<std::vector<uint8_t>> fromHex(std::string_view text);

template <size_t N>
struct HexLiteral {
  consteval HexLiteral(const char (&text)[N]) {
    for (const char digit : std::string_view{text}) {
      if (digit == ' ') continue;
      if (hexDigitValue(digit) < 0) throw "not a hexadecimal digit";
      uint8_t& byte = values[digits++ / 2];
      byte = lowByte(byte << 4 | hexDigitValue(digit));
    }
  }

  std::array<uint8_t, N / 2> values{};
  size_t digits = 0;
};

/// Bytes written as in the protocol: `"72 46 05 01"_hex` is a std::array<uint8_t, 4>.
template <HexLiteral literal>
consteval auto operator""_hex() {
  static_assert(literal.digits % 2 == 0, "a byte takes two digits");
  std::array<uint8_t, literal.digits / 2> result{};
  std::copy_n(literal.values.begin(), result.size(), result.begin());
  return result;
}

}  // namespace nvk
