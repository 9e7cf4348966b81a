#include "admin/file_protocol.h"

#include <charconv>
#include <climits>

#include "support/cursor.h"

namespace nvk {
namespace {

/// A block's place in its file, which travels as one digit and a NUL.
enum Place { kMiddle = 0, kLast = 1, kFirst = 2, kOnly = 3 };
constexpr size_t kPlaceSize = 2;

Place placeOf(size_t index, size_t count) {
  if (count == 1) return kOnly;
  if (index == 0) return kFirst;
  return index + 1 == count ? kLast : kMiddle;
}

}  // namespace

Payload FilePackets::packet(size_t index) const {
  Payload packet;
  packet.cString(name_).decimal(std::ssize(content_)).u8(0);
  packet.decimal(placeOf(index, count())).u8(0).bytes(block(index));
  return packet;
}

std::optional<FilePiece> parseFilePiece(Bytes data) {
  if (data.empty()) return FilePiece{};

  Cursor cursor{data};
  const int number = leadingNumber(cursor.cString());
  const int place = leadingNumber(asText(cursor.take(kPlaceSize)));
  if (!cursor.ok()) return std::nullopt;
  return FilePiece{number, place == kFirst || place == kMiddle, cursor.rest()};
}

int leadingNumber(std::string_view text) {
  text.remove_prefix(std::min(text.find_first_not_of(" \t\n\v\f\r+"), text.size()));
  int number = 0;
  const std::errc error = std::from_chars(text.data(), text.data() + text.size(), number).ec;
  if (error == std::errc::result_out_of_range) return text.starts_with('-') ? INT_MIN : INT_MAX;
  return number;
}

}  // namespace nvk
