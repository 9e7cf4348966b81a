#include "admin/config_file/scanner.h"

#include <charconv>

#include "admin/config_file/layout.h"
#include "support/hex.h"

namespace nvk::config {
namespace {

using Text = Scanner::Text;

// Counted from the end of a key's name, which is followed by `": ` and the value.
constexpr size_t kBehindColon = 2;
constexpr size_t kValueOffset = 3;

Text from(Text text, size_t offset) { return text.substr(std::min(offset, text.size())); }

}  // namespace

void Scanner::complain(std::string line) const {
  if (complaint_->text.empty()) complaint_->text = std::move(line) + '\n';
}

void Scanner::expect(bool found, Text what) const {
  if (!found) complain("Can't find " + std::string{what});
}

void Scanner::check(bool holds, Text key, Text fault) const {
  if (!holds) complain("The value of " + std::string{key} + " is " + std::string{fault});
}

Scanner& Scanner::toKey(Text name, Text what) {
  const std::optional<Split> split = findKey(text_, name);
  expect(split.has_value(), what);
  text_ = split ? split->after : "";
  return *this;
}

Text Scanner::upToQuote(size_t opening) {
  const Text rest = from(text_, opening);
  const size_t closing = rest.starts_with('"') ? rest.find('"', 1) : Text::npos;
  expect(closing != Text::npos, "\"");
  if (closing == Text::npos) return "";
  text_ = rest.substr(closing + 1);
  return rest.substr(1, closing - 1);
}

Text Scanner::quoted() { return upToQuote(kValueOffset); }

Text Scanner::nextQuoted() { return upToQuote(text_.find('"', kBehindColon)); }

Text Scanner::quotedCharacters(size_t count) const {
  return from(text_, kValueOffset + 1).substr(0, count);
}

Text Scanner::unquoted() const { return from(text_, kValueOffset); }

uint8_t Scanner::number(Text value, Text key, unsigned most) const {
  // A digit just before it shows a value that stands too far left, and would lose its first digit.
  const bool isCut = value.data() > text_.data() && inRange(value.data()[-1], '0', '9');
  value = from(value, value.find_first_not_of(" \t"));

  unsigned number = 0;
  const std::errc error = std::from_chars(value.data(), value.data() + value.size(), number).ec;
  check(!isCut && error == std::errc{} && number <= most, key,
        "not a number from 0 to " + std::to_string(most));
  return lowByte(number);
}

Data Scanner::bytes(Text digits, Text key, size_t mostDigits) const {
  if (digits.size() % 2 != 0 && digits.ends_with(' ')) digits.remove_suffix(1);
  check(isHex(digits), key, "not hexadecimal");
  check(digits.size() / 2 <= mostDigits / 2, key, "too long");
  return fromHex(digits.substr(0, digits.size() / 2 * 2)).value_or(Data{});
}

Data Scanner::field(Text digits, Text key, size_t width) const {
  check(digits.size() == width, key, "not " + std::to_string(width) + " digits");
  return bytes(digits, key, width);
}

}  // namespace nvk::config
