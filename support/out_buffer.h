#pragma once

#include <string_view>

#include "support/bytes.h"

namespace nvk {

/// A caller's result buffer with its in/out length: the capacity going in, the length coming out.
/// A result is stored whole or not at all.
class OutBuffer {
 public:
  OutBuffer(uint8_t* data, int* length) : data_(data), length_(length) {}
  OutBuffer(char* text, int* length) : OutBuffer(reinterpret_cast<uint8_t*>(text), length) {}

  bool valid() const { return data_ != nullptr && length_ != nullptr && *length_ >= 0; }
  size_t capacity() const { return valid() ? static_cast<size_t>(*length_) : 0; }

  /// Stores the bytes and their length; false, with nothing written, when they do not fit.
  [[nodiscard]] bool store(Bytes data) const {
    if (!valid() || data.size() > capacity()) return false;
    *length_ = copyCut(room(), data);
    return true;
  }

  /// As store(), with a closing NUL that needs room but does not count in the length.
  [[nodiscard]] bool storeText(std::string_view text) const {
    if (text.size() >= capacity()) return false;
    data_[text.size()] = 0;
    return store(asBytes(text));
  }

  /// The whole buffer, for a producer that fills it in place and then calls setLength().
  MutableBytes room() const { return {data_, capacity()}; }

  void setLength(size_t length) const {
    if (length_ != nullptr) *length_ = static_cast<int>(length);
  }

 private:
  uint8_t* data_;
  int* length_;
};

}  // namespace nvk
