// Finding things in a configuration file. It looks like JSON, but files in the field have stray and
// missing commas, comments and the like, so keys are searched for and the rest is not looked at.
#pragma once

#include <optional>
#include <string_view>

namespace nvk::config {

/// A text on either side of a key's name.
struct Split {
  std::string_view before;
  std::string_view after;
};

/// The first place where `name` is a whole key: in quotes and no value, or bare at the start of a
/// member.
std::optional<Split> findKey(std::string_view text, std::string_view name);

/// What follows the first occurrence of exactly these characters.
std::optional<std::string_view> behind(std::string_view text, std::string_view opening);

/// Of the text behind an array's opening bracket, the part before its own closing one.
std::optional<std::string_view> arrayContent(std::string_view text);

}  // namespace nvk::config
