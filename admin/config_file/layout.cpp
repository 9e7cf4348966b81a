#include "admin/config_file/layout.h"

namespace nvk::config {
namespace {

using Text = std::string_view;

constexpr Text kQuotes = "\"'";
constexpr Text kBeforeBareKey = "{[,\r\n";
constexpr Text kBehindBareKey = "\":=";
constexpr Text kBlanks = " \t";

bool isOneOf(char character, Text set) { return set.find(character) != Text::npos; }

/// The last character that is no blank. The start of the text counts as that of a line.
char lastMark(Text text) {
  const size_t position = text.find_last_not_of(kBlanks);
  return position != Text::npos ? text[position] : '\n';
}

/// The first character that is no blank. The end of the text counts as that of a line.
char firstMark(Text text) {
  const size_t position = text.find_first_not_of(kBlanks);
  return position != Text::npos ? text[position] : '\n';
}

bool isWholeKey(Split split) {
  if (split.after.empty()) return false;
  const char next = split.after.front();
  if (isOneOf(next, kQuotes) && split.before.ends_with(next)) {
    split.before.remove_suffix(1);
    return lastMark(split.before) != ':';
  }
  return isOneOf(lastMark(split.before), kBeforeBareKey) &&
         isOneOf(firstMark(split.after), kBehindBareKey);
}

}  // namespace

std::optional<Split> findKey(Text text, Text name) {
  for (size_t at = text.find(name); at != Text::npos; at = text.find(name, at + 1)) {
    const Split split{text.substr(0, at), text.substr(at + name.size())};
    if (isWholeKey(split)) return split;
  }
  return std::nullopt;
}

std::optional<Text> behind(Text text, Text opening) {
  const size_t at = text.find(opening);
  return at != Text::npos ? std::optional{text.substr(at + opening.size())} : std::nullopt;
}

std::optional<Text> arrayContent(Text text) {
  size_t depth = 1;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '[') ++depth;
    if (text[at] == ']' && --depth == 0) return text.substr(0, at);

    // A bracket in a string or a comment does not count. Neither goes past the end of its line.
    if (text[at] == '"') {
      at = text.find_first_of("\"\n", at + 1);
    } else if (text.substr(at).starts_with("//")) {
      at = text.find('\n', at);
    }
    if (at == Text::npos) break;
  }
  return std::nullopt;
}

}  // namespace nvk::config
