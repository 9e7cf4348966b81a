// The size of the graphic displays, which is the same on a TZ9120 and a VAQ2 reader.
#pragma once

#include "support/bytes.h"

namespace nvk {

constexpr int kDisplayWidth = 272;
constexpr int kDisplayHeight = 480;

constexpr bool isOnDisplay(int x, int y) {
  return inRange(x, 0, kDisplayWidth - 1) && inRange(y, 0, kDisplayHeight - 1);
}

}  // namespace nvk
