// Amounts of money as text and as packed decimal, the same in every locale.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

/// Twelve decimal digits, two to a byte, the most significant first.
using PackedAmount = std::array<uint8_t, 6>;

constexpr uint64_t kLargestPackedAmount = 999'999'999'999;

/// Nothing when the number has more than twelve digits.
std::optional<PackedAmount> packDecimal(uint64_t number);

/// The amount rounded to `decimals` places, with a full stop before them.
std::string formatAmount(double amount, int decimals);

/// The number with which a text begins, after any blanks; 0 when there is none.
double leadingAmount(std::string_view text);

/// The amount in minor units, of which a unit has 10^exponent. It is first rounded to `decimals`
/// places; places beyond the exponent are then cut off, and missing ones count as zero.
/// Nothing when the amount is negative or not finite, or the result has more than twelve digits.
std::optional<uint64_t> minorUnits(double amount, int exponent, int decimals);

}  // namespace nvk
