// JSON documents, as the gateways' answers are read: what the reader takes is one value, nested no
// deeper than its limit, and written out again it reads the same.

#include <string>

#include "support/json.h"
#include "tests/harness/fuzz/target.h"

using namespace nvk;
using json::Value;

namespace {

size_t depthOf(const Value& value) {
  size_t deepest = 0;
  for (const Value& item : value.items) deepest = std::max(deepest, depthOf(item));
  for (const auto& member : value.members) deepest = std::max(deepest, depthOf(member.second));
  return deepest + 1;
}

/// A text as JSON writes it, with every byte below a blank escaped.
std::string quoted(std::string_view text) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string written = "\"";
  for (const char letter : text) {
    const auto byte = static_cast<uint8_t>(letter);
    if (letter == '"' || letter == '\\') {
      written += {'\\', letter};
    } else if (byte < ' ') {
      written += {'\\', 'u', '0', '0', kDigits[byte >> 4], kDigits[byte & 0xF]};
    } else {
      written += letter;
    }
  }
  return written + '"';
}

/// The value in the fewest characters, which is none of the reader's own forms.
std::string written(const Value& value) {
  std::string text;
  switch (value.kind) {
    case Value::Kind::kNull: return "null";
    case Value::Kind::kBoolean: return value.boolean ? "true" : "false";
    case Value::Kind::kNumber: return value.text;
    case Value::Kind::kText: return quoted(value.text);
    case Value::Kind::kArray:
      for (const Value& item : value.items) text += (text.empty() ? "" : ",") + written(item);
      return '[' + text + ']';
    case Value::Kind::kObject:
      for (const auto& [name, member] : value.members) {
        text += (text.empty() ? "" : ",") + quoted(name) + ':' + written(member);
      }
      return '{' + text + '}';
  }
  return text;
}

bool same(const Value& one, const Value& other) {
  if (one.kind != other.kind || one.boolean != other.boolean || one.text != other.text ||
      one.items.size() != other.items.size() || one.members.size() != other.members.size()) {
    return false;
  }
  for (size_t i = 0; i < one.items.size(); ++i) {
    if (!same(one.items[i], other.items[i])) return false;
  }
  for (size_t i = 0; i < one.members.size(); ++i) {
    if (one.members[i].first != other.members[i].first ||
        !same(one.members[i].second, other.members[i].second)) {
      return false;
    }
  }
  return true;
}

}  // namespace

FUZZ_TARGET(input) {
  const std::optional<Value> document = json::parse(asText(input));
  if (!document) return;
  FUZZ_CHECK(depthOf(*document) <= json::kDeepestNesting);
  const std::string again = written(*document);
  const std::optional<Value> reread = json::parse(again);
  FUZZ_CHECK(reread && same(*document, *reread));
  FUZZ_CHECK(json::parse(" \r\n\t" + again + "\n"));
  FUZZ_CHECK(!json::parse(again + " " + again));
}
