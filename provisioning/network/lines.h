// Texts that become lines of a protocol.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {

using Lines = std::vector<std::string>;

/// Such a text would end its own line and begin another command or header.
constexpr bool hasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

/// The pieces between the separators. Empty ones count, but a separator at the end adds none.
inline Lines split(std::string_view text, char separator) {
  Lines pieces;
  while (!text.empty()) {
    pieces.emplace_back(text.substr(0, text.find(separator)));
    text.remove_prefix(std::min(pieces.back().size() + 1, text.size()));
  }
  return pieces;
}

}  // namespace nvk
