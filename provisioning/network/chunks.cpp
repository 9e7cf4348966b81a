#include "provisioning/network/chunks.h"

#include <cstdint>
#include <limits>
#include <optional>

namespace nvk {
namespace {

constexpr uint8_t kLineFeed = '\n';
constexpr uint8_t kCarriageReturn = '\r';
constexpr uint64_t kLargestSize = std::numeric_limits<int64_t>::max();
constexpr unsigned kHexBase = 16;
constexpr unsigned kDecimalDigits = 10;

std::optional<unsigned> hexValue(char digit) {
  const auto from = [&](char first) { return static_cast<unsigned>(digit - first); };
  if (digit >= '0' && digit <= '9') return from('0');
  if (digit >= 'a' && digit <= 'f') return from('a') + kDecimalDigits;
  if (digit >= 'A' && digit <= 'F') return from('A') + kDecimalDigits;
  return std::nullopt;
}

}  // namespace

bool ChunkedBody::take(Bytes piece) {
  while (!piece.empty() && state_ != State::kDone && state_ != State::kBroken) {
    const std::optional<size_t> used = step(piece);
    if (!used) state_ = State::kBroken;
    piece = piece.subspan(used.value_or(piece.size()));
  }
  // What follows the last chunk is trailer lines.
  return state_ != State::kBroken;
}

std::optional<size_t> ChunkedBody::step(Bytes piece) {
  switch (state_) {
    case State::kSize: return takeSize(piece.front());
    case State::kSizeLine: return takeSizeLine(piece.front());
    case State::kData: return takeData(piece);
    case State::kDataEnd: return takeDataEnd(piece.front());
    default: return std::nullopt;
  }
}

std::optional<size_t> ChunkedBody::takeSize(uint8_t byte) {
  const std::optional<unsigned> value = hexValue(static_cast<char>(byte));
  if (!value) {
    // The size ends at anything else, which its line takes.
    if (digits_ == 0) return std::nullopt;
    state_ = State::kSizeLine;
    return 0;
  }
  if (++digits_ > kMostSizeDigits || left_ > (kLargestSize - *value) / kHexBase) {
    return std::nullopt;
  }
  left_ = left_ * kHexBase + *value;
  return 1;
}

size_t ChunkedBody::takeSizeLine(uint8_t byte) {
  if (byte == kLineFeed) state_ = left_ == 0 ? State::kDone : State::kData;
  return 1;
}

std::optional<size_t> ChunkedBody::takeData(Bytes piece) {
  const auto size = static_cast<size_t>(std::min<uint64_t>(left_, piece.size()));
  if (!sink_(piece.first(size))) return std::nullopt;
  left_ -= size;
  if (left_ == 0) state_ = State::kDataEnd;
  return size;
}

std::optional<size_t> ChunkedBody::takeDataEnd(uint8_t byte) {
  if (byte == kLineFeed) {
    state_ = State::kSize;
    digits_ = 0;
  } else if (byte != kCarriageReturn) {
    return std::nullopt;
  }
  return 1;
}

}  // namespace nvk
