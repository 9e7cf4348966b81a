// Text handled the same in every locale.
#pragma once

#include <string>
#include <string_view>

namespace nvk {

/// What counts as a blank between the items of a text from outside.
constexpr std::string_view kBlanks = " \t\r\n";

constexpr bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

/// Changes the letters A to Z only.
inline std::string lowerCase(std::string_view text) {
  std::string lower{text};
  for (char& letter : lower) {
    if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
  }
  return lower;
}

}  // namespace nvk
