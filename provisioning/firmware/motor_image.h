// The motor controller's program, which comes as Intel HEX text.
#pragma once

#include <string_view>
#include <variant>
#include <vector>

#include "support/bytes.h"

namespace nvk::firmware {

/// The content of the controller's memory from a page on up to its end.
struct MotorImage {
  static constexpr size_t kChunkSize = 256;
  static constexpr size_t kPageSize = 1024;
  static constexpr size_t kMemoryEnd = 0x10000;

  // The two addresses at which an image can begin.
  static constexpr size_t kLargeStart = 0x1000;
  static constexpr size_t kSmallStart = 0x3000;

  size_t start = kSmallStart;
  std::vector<uint8_t> memory;
};

struct MotorFault {
  enum class Kind {
    kFormat,     ///< A line is no record, or its checksum is wrong.
    kByteCount,  ///< A record has more or fewer data than it announces.
    kOverflow,   ///< A record and the gap before it are more than is held back at a time.
    kPages,      ///< The data do not fill the pages.
  };

  Kind kind;
  std::string_view dataText = {};  ///< Of the record, for kByteCount.
};

std::variant<MotorImage, MotorFault> parseMotorImage(std::string_view text);

}  // namespace nvk::firmware
