#pragma once

#include <string_view>

#include "support/bytes.h"

namespace nvk {

/// Reads fields from bytes that came from outside, and never past their end.
///
/// A read that does not fit gives zero or nothing, moves to the end and fails the cursor for good,
/// so a parser reads a run of fields and asks ok() once.
class Cursor {
 public:
  constexpr explicit Cursor(Bytes data) : data_(data) {}

  constexpr bool ok() const { return ok_; }
  constexpr bool atEnd() const { return remaining() == 0; }
  constexpr size_t position() const { return position_; }
  constexpr size_t remaining() const { return data_.size() - position_; }

  /// What has not been read yet; does not move.
  constexpr Bytes rest() const { return data_.subspan(position_); }

  /// The next byte, or zero at the end; neither moves nor fails.
  constexpr uint8_t peek() const { return atEnd() ? 0 : data_[position_]; }

  /// Exactly `count` bytes, or none.
  constexpr Bytes take(size_t count) {
    const bool fits = count <= remaining();
    const Bytes taken = takeUpTo(count);
    ok_ = ok_ && fits;
    return fits ? taken : Bytes{};
  }

  /// `count` bytes or as many as are left; never fails.
  constexpr Bytes takeUpTo(size_t count) {
    const Bytes taken = slice(data_, position_, count);
    position_ += taken.size();
    return taken;
  }

  constexpr Cursor& skip(size_t count) {
    take(count);
    return *this;
  }

  /// Moves past `expected` if it comes next; never fails.
  constexpr bool consume(Bytes expected) {
    if (!startsWith(rest(), expected)) return false;
    position_ += expected.size();
    return true;
  }

  constexpr uint8_t u8() { return static_cast<uint8_t>(bigEndian(1)); }
  constexpr uint16_t be16() { return static_cast<uint16_t>(bigEndian(2)); }
  constexpr uint32_t be32() { return bigEndian(4); }
  constexpr uint16_t le16() { return static_cast<uint16_t>(littleEndian(2)); }
  constexpr uint32_t le32() { return littleEndian(4); }

  /// The text up to the next NUL, which is passed over, or up to the end; never fails.
  std::string_view cString() {
    const std::string_view text = fieldText(asText(rest()));
    takeUpTo(text.size() + 1);
    return text;
  }

 private:
  constexpr uint32_t bigEndian(size_t width) {
    uint32_t value = 0;
    for (const uint8_t byte : take(width)) value = value << 8 | byte;
    return value;
  }

  constexpr uint32_t littleEndian(size_t width) {
    uint32_t value = 0;
    unsigned shift = 0;
    for (const uint8_t byte : take(width)) {
      value |= uint32_t{byte} << shift;
      shift += 8;
    }
    return value;
  }

  Bytes data_;
  size_t position_ = 0;
  bool ok_ = true;
};

/// The byte at a fixed offset, or zero when the data end before it.
constexpr uint8_t byteAt(Bytes data, size_t offset) { return Cursor{data}.skip(offset).u8(); }

}  // namespace nvk
