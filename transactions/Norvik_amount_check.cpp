#include "norvik/utils.h"
#include "support/bytes.h"

int checkExponent(int exponent, double amount) {
  // By exponent; the last serves every exponent that has none of its own.
  constexpr std::array kLimits = {1e12, 1e11, 1e10, 1e9, 1e8, 1e7, 1e6, 1e5, 1e4, 1e3};
  const bool listed = nvk::inRange(exponent, 0, nvk::lengthOf(kLimits) - 1);
  return amount >= (listed ? kLimits[exponent] : kLimits.back()) ? -1 : 0;
}
