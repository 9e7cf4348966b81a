#include "support/payload.h"

#include <charconv>
#include <limits>

namespace nvk {
namespace {

constexpr size_t kLongestShortLength = 0x7F;
constexpr uint8_t kOneLengthByteFollows = 0x81;
constexpr uint8_t kTwoLengthBytesFollow = 0x82;

}  // namespace

Payload& Payload::zeros(size_t count) {
  const size_t added = std::min(count, kCapacity - size());
  std::ranges::fill(room().subspan(size(), added), 0);
  resize(size() + added);
  return *this;
}

Payload& Payload::decimal(int64_t value) {
  std::array<char, std::numeric_limits<int64_t>::digits10 + 2> digits;
  char* end = std::to_chars(digits.begin(), digits.end(), value).ptr;
  return text({digits.data(), end});
}

Payload& Payload::tlv(Bytes tag, Bytes value) {
  bytes(tag);
  if (value.size() <= kLongestShortLength) {
    u8(value.size());
  } else if (value.size() <= UINT8_MAX) {
    u8(kOneLengthByteFollows).u8(value.size());
  } else {
    u8(kTwoLengthBytesFollow).be16(value.size());
  }
  return bytes(value);
}

}  // namespace nvk
