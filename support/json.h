// A reader of JSON documents (RFC 8259), for answers that must be understood by their meaning and
// not by their spacing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nvk::json {

/// One value of a document. Objects keep their members in the order in which they came.
struct Value {
  enum class Kind { kNull, kBoolean, kNumber, kText, kArray, kObject };

  Kind kind = Kind::kNull;
  bool boolean = false;
  std::string text = {};  ///< Of a text, unescaped; of a number, as it was written.
  std::vector<Value> items = {};
  std::vector<std::pair<std::string, Value>> members = {};

  /// The first member of that name, of an object; nothing otherwise.
  const Value* member(std::string_view name) const;

  /// The text of the member of that name, when that is a text.
  std::optional<std::string_view> textOf(std::string_view name) const;
};

/// The most that values may be nested, so that no document can exhaust the stack.
constexpr size_t kDeepestNesting = 64;

/// Nothing unless the whole document is one well-formed value, with blanks around it at most.
std::optional<Value> parse(std::string_view document);

}  // namespace nvk::json
