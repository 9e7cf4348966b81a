#include "provisioning/rki/messages.h"

#include "support/cursor.h"
#include "support/hex.h"

namespace nvk::rki {
namespace {

constexpr auto kNowhere = std::string_view::npos;
constexpr size_t kValueDigits = 32;

/// Data that hold these bytes have a head, and then one certificate behind its length.
constexpr auto kHeadedSignature = "06 67 46 F4 D6 02 00 00"_hex;
constexpr size_t kHeadSize = 4;

/// Other data of this size or more are a chain: one or two certificates, each behind its length.
constexpr size_t kLeastChainSize = 1021;

}  // namespace

std::string stagePrefix(int stage) { return "NORVIK0" + std::to_string(stage); }

std::optional<std::string_view> afterMarker(std::string_view answer, int stage) {
  const std::string marker = stagePrefix(stage) + 'Y';
  const size_t start = answer.find(marker);
  if (start == kNowhere) return std::nullopt;
  return answer.substr(start + marker.size());
}

std::optional<std::vector<uint8_t>> elementBytes(std::string_view text, size_t mostDigits) {
  const size_t end = text.find("</");
  if (end == kNowhere) return std::nullopt;
  return fromHex(text.substr(0, std::min(end - end % 2, mostDigits)));
}

std::optional<Instruction> parseInstruction(std::string_view text) {
  Cursor cursor{asBytes(text.substr(0, text.find("</string>")))};
  const std::string_view value = asText(cursor.take(kValueDigits));
  const std::string_view dataText = asText(cursor.rest());
  auto data = fromHex(dataText);
  if (!data || data->empty()) return std::nullopt;
  return Instruction{value, dataText, std::move(*data)};
}

std::optional<std::string> certificateText(Bytes data) {
  if (data.empty()) return std::nullopt;

  Cursor cursor{data};
  std::string text;
  if (contains(data, kHeadedSignature)) {
    text = toHex(cursor.take(cursor.skip(kHeadSize).le16()));
  } else if (data.size() < kLeastChainSize) {
    text = toHex(data);
  } else {
    text = toHex(cursor.take(cursor.be16()));
    if (!cursor.atEnd()) text += ';' + toHex(cursor.take(cursor.be16()));
  }
  return cursor.ok() ? std::optional{std::move(text)} : std::nullopt;
}

}  // namespace nvk::rki
