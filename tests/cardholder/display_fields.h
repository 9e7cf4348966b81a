#pragma once

#include "simulator/wire.h"

namespace nvk::test {

/// Each text with its closing NUL, as hexadecimal text.
inline std::string fields(std::initializer_list<std::string_view> texts) {
  std::string joined;
  for (const std::string_view text : texts) joined += sim::ascii(text) + "00";
  return joined;
}

}  // namespace nvk::test
