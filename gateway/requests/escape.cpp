#include "gateway/requests/escape.h"

#include "support/cursor.h"
#include "support/hex.h"

namespace nvk::gateway {
namespace {

constexpr uint8_t kLastAscii = 0x7F;

/// The well-formed UTF-8 sequences, by the ranges of their first two bytes.
struct Sequence {
  uint8_t firstLead, lastLead, leastSecond, mostSecond;
  size_t size;
};

constexpr std::array<Sequence, 8> kSequences{{{0xC2, 0xDF, 0x80, 0xBF, 2},
                                              {0xE0, 0xE0, 0xA0, 0xBF, 3},
                                              {0xE1, 0xEC, 0x80, 0xBF, 3},
                                              {0xED, 0xED, 0x80, 0x9F, 3},
                                              {0xEE, 0xEF, 0x80, 0xBF, 3},
                                              {0xF0, 0xF0, 0x90, 0xBF, 4},
                                              {0xF1, 0xF3, 0x80, 0xBF, 4},
                                              {0xF4, 0xF4, 0x80, 0x8F, 4}}};

/// The size of the sequence with which the bytes begin; 0 when there is none.
size_t utf8Size(Bytes data) {
  const auto continues = [](uint8_t byte) { return inRange(byte, 0x80, 0xBF); };
  for (const Sequence& kind : kSequences) {
    if (inRange(byteAt(data, 0), kind.firstLead, kind.lastLead) &&
        inRange(byteAt(data, 1), kind.leastSecond, kind.mostSecond) && data.size() >= kind.size &&
        std::ranges::all_of(data.subspan(1, kind.size - 1), continues)) {
      return kind.size;
    }
  }
  return 0;
}

/// The character of a well-formed sequence.
char32_t codePointOf(Bytes sequence) {
  constexpr int kBitsPerContinuation = 6;
  constexpr uint8_t kContinuationBits = 0x3F;
  // A leading byte holds its sequence's length in ones, then a zero, then its share of the bits.
  constexpr uint8_t kBelowTheTopBit = 0x7F;
  char32_t point = sequence.front() & (kBelowTheTopBit >> sequence.size());
  for (const uint8_t byte : sequence.subspan(1)) {
    point = point << kBitsPerContinuation | (byte & kContinuationBits);
  }
  return point;
}

/// Escapes single bytes and keeps a UTF-8 character unless `keeps` says no; that one becomes a
/// blank.
std::string escaped(std::string_view text, std::string (*escape)(uint8_t),
                    bool (*keeps)(char32_t)) {
  std::string result;
  for (Cursor cursor{asBytes(text)}; !cursor.atEnd();) {
    const size_t size = utf8Size(cursor.rest());
    if (size == 0) {
      result += escape(cursor.u8());
      continue;
    }
    const Bytes sequence = cursor.take(size);
    result += keeps(codePointOf(sequence)) ? std::string{asText(sequence)} : " ";
  }
  return result;
}

/// The characters that an XML 1.0 document may hold, as they stand or as references.
bool isXmlCharacter(char32_t point) {
  return point == '\t' || point == '\n' || point == '\r' || inRange(point, U' ', U'\uD7FF') ||
         inRange(point, U'\uE000', U'\uFFFD') || inRange(point, U'\U00010000', U'\U0010FFFF');
}

bool anyCharacter(char32_t /*point*/) { return true; }

std::string hexOf(uint8_t byte) { return toHex(std::array{byte}); }
std::string itself(uint8_t byte) { return {static_cast<char>(byte)}; }

std::string xmlOf(uint8_t byte) {
  switch (byte) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\t':
    case '\n':
    case '\r': return "&#x" + hexOf(byte) + ';';
    default:
      if (byte > kLastAscii) return "&#x" + hexOf(byte) + ';';
      return itself(isXmlCharacter(byte) ? byte : ' ');
  }
}

std::string jsonOf(uint8_t byte) {
  if (byte == '"' || byte == '\\') return '\\' + itself(byte);
  return inRange(byte, ' ', kLastAscii) ? itself(byte) : "\\u00" + hexOf(byte);
}

bool isDigit(char letter) { return inRange(letter, '0', '9'); }

bool isDigits(std::string_view text) { return !text.empty() && std::ranges::all_of(text, isDigit); }

bool isUnreserved(char letter) {
  return isDigit(letter) || inRange(letter, 'A', 'Z') || inRange(letter, 'a', 'z') ||
         std::string_view{"-._~"}.find(letter) != std::string_view::npos;
}

}  // namespace

std::string escapeXml(std::string_view text) { return escaped(text, xmlOf, isXmlCharacter); }

std::string escapeJson(std::string_view text) { return escaped(text, jsonOf, anyCharacter); }

std::string percentEncoded(std::string_view text) {
  std::string result;
  for (const char letter : text) {
    result += isUnreserved(letter) ? std::string{letter} : '%' + hexOf(letter);
  }
  return result;
}

bool isPlainDecimal(std::string_view text) {
  const std::string_view units = text.substr(0, text.find('.'));
  if (!isDigits(units) || (units.size() > 1 && units.front() == '0')) return false;
  return units.size() == text.size() || isDigits(text.substr(units.size() + 1));
}

}  // namespace nvk::gateway
