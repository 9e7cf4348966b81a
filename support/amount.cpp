#include "support/amount.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <ranges>
#include <span>
#include <string_view>

#include "support/bytes.h"
#include "support/text.h"

namespace nvk {
namespace {

constexpr int kPackedDigits = 12;
constexpr int kMostDecimals = 20;

/// Room for the largest double, its sign, its point and its decimals.
using AmountText =
    std::array<char, std::numeric_limits<double>::max_exponent10 + 3 + kMostDecimals>;

std::string_view print(double amount, int decimals, AmountText& text) {
  const auto end = std::to_chars(text.begin(), text.end(), amount, std::chars_format::fixed,
                                 std::clamp(decimals, 0, kMostDecimals));
  return {text.data(), end.ptr};
}

}  // namespace

std::optional<PackedAmount> packDecimal(uint64_t number) {
  if (number > kLargestPackedAmount) return std::nullopt;
  PackedAmount packed{};
  for (uint8_t& byte : std::views::reverse(packed)) {
    byte = lowByte(number / 10 % 10 << 4 | number % 10);
    number /= 100;
  }
  return packed;
}

std::string formatAmount(double amount, int decimals) {
  AmountText text;
  return std::string{print(amount, decimals, text)};
}

double leadingAmount(std::string_view text) {
  text.remove_prefix(std::min(text.find_first_not_of(kBlanks), text.size()));
  if (text.starts_with('+')) text.remove_prefix(1);
  double amount = 0;
  std::from_chars(text.data(), text.data() + text.size(), amount);
  return std::isfinite(amount) ? amount : 0;
}

std::optional<uint64_t> minorUnits(double amount, int exponent, int decimals) {
  if (!std::isfinite(amount) || amount < 0 || !inRange(exponent, 0, kPackedDigits)) {
    return std::nullopt;
  }

  // The digits come from text because multiplying would give 28 cents for 0.29.
  AmountText room;
  const std::string_view text = print(std::abs(amount), decimals, room);
  const size_t point = std::min(text.find('.'), text.size());
  if (point > kPackedDigits) return std::nullopt;

  uint64_t units = 0;
  for (size_t at = 0; at <= point + exponent; ++at) {
    if (at == point) continue;
    units = units * 10 + (at < text.size() ? text[at] - '0' : 0);
    if (units > kLargestPackedAmount) return std::nullopt;
  }
  return units;
}

}  // namespace nvk
