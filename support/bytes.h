// Views of bytes, and the conversions between them and the C interface's (pointer, int) pairs.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

namespace nvk {

using Bytes = std::span<const uint8_t>;
using MutableBytes = std::span<uint8_t>;

/// Whether a caller's pointer and length describe a range. Null is the empty range only.
constexpr bool isRange(const void* data, int length) {
  return length == 0 || (length > 0 && data != nullptr);
}

/// Whether a caller's range is there and has `least` to `most` bytes.
constexpr bool isRange(const void* data, int length, int least, int most) {
  return data != nullptr && length >= least && length <= most;
}

/// A caller's range; empty for a null pointer or a negative length.
constexpr Bytes bytes(const uint8_t* data, int length) {
  return data != nullptr && length > 0 ? Bytes{data, static_cast<size_t>(length)} : Bytes{};
}

constexpr MutableBytes mutableBytes(uint8_t* data, int length) {
  return data != nullptr && length > 0 ? MutableBytes{data, static_cast<size_t>(length)}
                                       : MutableBytes{};
}

/// A caller's text; empty for a null pointer.
constexpr std::string_view textOf(const char* text) { return text != nullptr ? text : ""; }

/// A caller's text of `length` characters, or fewer when a NUL comes first.
inline std::string_view textOf(const char* text, int length) {
  if (text == nullptr || length <= 0) return "";
  return {text, strnlen(text, static_cast<size_t>(length))};
}

/// A caller's name or path: the characters before its first NUL within `length`, which must number
/// `least` to `most`. Nothing for a null pointer with a length, or a negative length.
inline std::optional<std::string_view> nameOf(const char* name, int length, size_t least,
                                              size_t most = SIZE_MAX) {
  if (!isRange(name, length)) return std::nullopt;
  const std::string_view text = textOf(name, length);
  if (text.size() < least || text.size() > most) return std::nullopt;
  return text;
}

/// Whether nameOf() accepts the name.
inline bool isName(const char* name, int length, size_t least, size_t most = SIZE_MAX) {
  return nameOf(name, length, least, most).has_value();
}

/// A caller's counted characters; empty for a null pointer or a negative length.
inline Bytes textBytes(const char* text, int length) {
  return bytes(reinterpret_cast<const uint8_t*>(text), length);
}

inline Bytes asBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline std::string_view asText(Bytes data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

/// The text of a fixed-width field: up to its NUL, or the whole width when it has none.
constexpr std::string_view fieldText(std::span<const char> field) {
  const std::string_view whole{field.data(), field.size()};
  return whole.substr(0, whole.find('\0'));
}

/// A size as the C interface carries it.
constexpr int lengthOf(const auto& range) { return static_cast<int>(std::size(range)); }

constexpr bool inRange(int64_t value, int64_t least, int64_t most) {
  return value >= least && value <= most;
}

constexpr uint8_t lowByte(uint64_t value) { return static_cast<uint8_t>(value); }
constexpr uint8_t highByte(uint64_t value) { return static_cast<uint8_t>(value >> 8); }

/// At most `count` bytes from `offset`: as many of them as there are.
constexpr Bytes slice(Bytes data, size_t offset, size_t count = SIZE_MAX) {
  if (offset >= data.size()) return {};
  return data.subspan(offset, std::min(count, data.size() - offset));
}

constexpr bool sameBytes(Bytes left, Bytes right) { return std::ranges::equal(left, right); }

constexpr bool startsWith(Bytes data, Bytes prefix) {
  return sameBytes(slice(data, 0, prefix.size()), prefix);
}

constexpr bool contains(Bytes data, Bytes part) {
  return part.empty() || !std::ranges::search(data, part).empty();
}

constexpr Bytes withoutTrailingZeros(Bytes data) {
  size_t size = data.size();
  while (size > 0 && data[size - 1] == 0) --size;
  return data.first(size);
}

/// Copies as much as fits into a record's field and returns how much that was.
inline int copyCut(MutableBytes field, Bytes data) {
  const Bytes kept = slice(data, 0, field.size());
  if (!kept.empty()) std::memmove(field.data(), kept.data(), kept.size());
  return lengthOf(kept);
}

/// Copies as much as fits before a closing NUL and returns the length of the stored text.
constexpr int copyCut(std::span<char> field, std::string_view text) {
  if (field.empty()) return 0;
  const size_t length = text.copy(field.data(), field.size() - 1);
  field[length] = '\0';
  return static_cast<int>(length);
}

/// Up to N bytes held in place: no allocation, and no cost for the room that is not used.
template <size_t N>
class ByteBuffer {
 public:
  static constexpr size_t kCapacity = N;

  // Written out: a defaulted constructor would have `ByteBuffer{}` clear all N bytes.
  ByteBuffer() {}
  ByteBuffer(const ByteBuffer& other) { append(other); }
  ByteBuffer& operator=(const ByteBuffer& other) {
    if (this != &other) {
      clear();
      append(other);
    }
    return *this;
  }

  const uint8_t* data() const { return bytes_.data(); }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  void clear() { size_ = 0; }

  /// Appends as much as fits; false when that was not all.
  bool append(Bytes more) {
    const auto copied = static_cast<size_t>(copyCut(room().subspan(size_), more));
    size_ += copied;
    return copied == more.size();
  }

  /// All N bytes, for a producer that fills them in place and then calls resize().
  MutableBytes room() { return bytes_; }
  void resize(size_t size) { size_ = std::min(size, N); }

 private:
  std::array<uint8_t, N> bytes_;
  size_t size_ = 0;
};

}  // namespace nvk
