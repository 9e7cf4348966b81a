// The body of an HTTP answer in chunks, taken as it comes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "support/bytes.h"

namespace nvk {

/// Passes on the data of each chunk, and knows when the last chunk has come: the trailer lines
/// behind it are no part of the body, so that a transfer which fails among them has brought the
/// body whole. It is as lenient as libcurl, which reads the same bytes beside it: a line may end in
/// a line feed alone, and a chunk's size may be followed by extensions.
class ChunkedBody {
 public:
  using Sink = std::function<bool(Bytes piece)>;

  explicit ChunkedBody(Sink sink) : sink_(std::move(sink)) {}

  /// False when the framing is broken, or the sink refuses the data.
  bool take(Bytes piece);

  bool isWhole() const { return state_ == State::kDone; }

 private:
  enum class State { kSize, kSizeLine, kData, kDataEnd, kDone, kBroken };

  /// A chunk's size as libcurl takes it: at most 16 hexadecimal digits, which must not overflow.
  static constexpr size_t kMostSizeDigits = 16;

  /// Each takes what the state stands for from the front of `piece`, and says how many bytes that
  /// was; nothing when the framing is broken or the sink refuses.
  std::optional<size_t> step(Bytes piece);
  std::optional<size_t> takeSize(uint8_t byte);
  size_t takeSizeLine(uint8_t byte);
  std::optional<size_t> takeData(Bytes piece);
  std::optional<size_t> takeDataEnd(uint8_t byte);

  Sink sink_;
  State state_ = State::kSize;
  uint64_t left_ = 0;  ///< Of the chunk's size, or of its data.
  size_t digits_ = 0;
};

}  // namespace nvk
