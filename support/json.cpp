#include "support/json.h"

#include <algorithm>

#include "support/cursor.h"
#include "support/text.h"

namespace nvk::json {
namespace {

constexpr uint8_t kFirstVisible = 0x20;
constexpr size_t kEscapedDigits = 4;
constexpr int kHexBase = 16;
constexpr uint32_t kFirstHighSurrogate = 0xD800;
constexpr uint32_t kFirstLowSurrogate = 0xDC00;
constexpr uint32_t kPastLowSurrogates = 0xE000;
constexpr uint32_t kSurrogateBase = 0x10000;
constexpr int kSurrogateBits = 10;

bool isDigit(uint8_t letter) { return letter >= '0' && letter <= '9'; }

void appendUtf8(std::string& text, uint32_t point) {
  constexpr uint32_t kOneByte = 0x80;
  constexpr uint32_t kTwoBytes = 0x800;
  constexpr uint32_t kThreeBytes = 0x10000;
  constexpr uint32_t kContinuation = 0x80;
  constexpr uint32_t kSixBits = 0x3F;
  const auto continuation = [&](int shift) {
    text += static_cast<char>(kContinuation | ((point >> shift) & kSixBits));
  };
  if (point < kOneByte) {
    text += static_cast<char>(point);
  } else if (point < kTwoBytes) {
    text += static_cast<char>(0xC0 | (point >> 6));
    continuation(0);
  } else if (point < kThreeBytes) {
    text += static_cast<char>(0xE0 | (point >> 12));
    continuation(6);
    continuation(0);
  } else {
    text += static_cast<char>(0xF0 | (point >> 18));
    continuation(12);
    continuation(6);
    continuation(0);
  }
}

class Reader {
 public:
  explicit Reader(std::string_view document) : cursor_(asBytes(document)) {}

  std::optional<Value> document() {
    std::optional<Value> value = next(0);
    skipBlanks();
    if (!value || !ok_ || !cursor_.atEnd()) return std::nullopt;
    return value;
  }

 private:
  void skipBlanks() {
    while (!cursor_.atEnd() && kBlanks.find(static_cast<char>(cursor_.peek())) != kBlanks.npos) {
      cursor_.skip(1);
    }
  }

  bool fail() {
    ok_ = false;
    return false;
  }

  bool expect(char letter) {
    skipBlanks();
    return cursor_.consume(asBytes({&letter, 1})) || fail();
  }

  std::optional<Value> next(size_t depth) {
    skipBlanks();
    if (depth >= kDeepestNesting || cursor_.atEnd()) return fail(), std::nullopt;
    Value value;
    switch (cursor_.peek()) {
      case '{': value.kind = Value::Kind::kObject, readObject(value, depth); break;
      case '[': value.kind = Value::Kind::kArray, readArray(value, depth); break;
      case '"': value.kind = Value::Kind::kText, readText(value.text); break;
      case 't': value = {Value::Kind::kBoolean, true}, word("true"); break;
      case 'f': value = {Value::Kind::kBoolean, false}, word("false"); break;
      case 'n': word("null"); break;
      default: value.kind = Value::Kind::kNumber, readNumber(value.text);
    }
    if (!ok_) return std::nullopt;
    return value;
  }

  void word(std::string_view literal) {
    if (!cursor_.consume(asBytes(literal))) fail();
  }

  void readObject(Value& object, size_t depth) {
    cursor_.skip(1);
    skipBlanks();
    if (cursor_.consume(asBytes("}"))) return;
    do {
      std::string name;
      skipBlanks();
      if (cursor_.peek() != '"') {
        fail();
        return;
      }
      if (!readText(name) || !expect(':')) return;
      std::optional<Value> member = next(depth + 1);
      if (!member) return;
      object.members.emplace_back(std::move(name), std::move(*member));
      skipBlanks();
    } while (cursor_.consume(asBytes(",")));
    expect('}');
  }

  void readArray(Value& array, size_t depth) {
    cursor_.skip(1);
    skipBlanks();
    if (cursor_.consume(asBytes("]"))) return;
    do {
      std::optional<Value> item = next(depth + 1);
      if (!item) return;
      array.items.push_back(std::move(*item));
      skipBlanks();
    } while (cursor_.consume(asBytes(",")));
    expect(']');
  }

  std::optional<uint32_t> escapedUnit() {
    const std::string_view digits = asText(cursor_.take(kEscapedDigits));
    uint32_t unit = 0;
    for (const char digit : digits) {
      const size_t value = std::string_view{"0123456789abcdef"}.find(
          static_cast<char>(digit >= 'A' && digit <= 'F' ? digit - 'A' + 'a' : digit));
      if (value == std::string_view::npos) return std::nullopt;
      unit = unit * kHexBase + static_cast<uint32_t>(value);
    }
    if (!cursor_.ok()) return std::nullopt;
    return unit;
  }

  bool readEscape(std::string& text) {
    constexpr std::string_view kNamed = "\"\\/bfnrt";
    constexpr std::string_view kMeant = "\"\\/\b\f\n\r\t";
    const char letter = static_cast<char>(cursor_.u8());
    if (const size_t named = kNamed.find(letter); named != kNamed.npos) {
      text += kMeant[named];
      return true;
    }
    if (letter != 'u') return fail();
    std::optional<uint32_t> point = escapedUnit();
    if (!point || (*point >= kFirstLowSurrogate && *point < kPastLowSurrogates)) return fail();
    if (*point >= kFirstHighSurrogate && *point < kFirstLowSurrogate) {
      const std::optional<uint32_t> low =
          cursor_.consume(asBytes("\\u")) ? escapedUnit() : std::nullopt;
      if (!low || *low < kFirstLowSurrogate || *low >= kPastLowSurrogates) return fail();
      *point = kSurrogateBase + ((*point - kFirstHighSurrogate) << kSurrogateBits) +
               (*low - kFirstLowSurrogate);
    }
    appendUtf8(text, *point);
    return true;
  }

  bool readText(std::string& text) {
    cursor_.skip(1);
    while (!cursor_.atEnd()) {
      const uint8_t letter = cursor_.u8();
      if (letter == '"') return true;
      if (letter < kFirstVisible) return fail();
      if (letter != '\\') {
        text += static_cast<char>(letter);
      } else if (!readEscape(text)) {
        return false;
      }
    }
    return fail();
  }

  void digits(std::string& text, bool isRequired) {
    const size_t before = text.size();
    while (isDigit(cursor_.peek()) && !cursor_.atEnd()) text += static_cast<char>(cursor_.u8());
    if (isRequired && text.size() == before) fail();
  }

  void readNumber(std::string& text) {
    if (cursor_.consume(asBytes("-"))) text += '-';
    if (cursor_.consume(asBytes("0"))) {
      text += '0';
    } else {
      digits(text, true);
    }
    if (cursor_.consume(asBytes("."))) {
      text += '.';
      digits(text, true);
    }
    if (cursor_.peek() == 'e' || cursor_.peek() == 'E') {
      text += static_cast<char>(cursor_.u8());
      if (cursor_.peek() == '+' || cursor_.peek() == '-') text += static_cast<char>(cursor_.u8());
      digits(text, true);
    }
  }

  Cursor cursor_;
  bool ok_ = true;
};

}  // namespace

const Value* Value::member(std::string_view name) const {
  const auto found = std::ranges::find(members, name, &std::pair<std::string, Value>::first);
  return found != members.end() ? &found->second : nullptr;
}

std::optional<std::string_view> Value::textOf(std::string_view name) const {
  const Value* const value = member(name);
  if (value == nullptr || value->kind != Kind::kText) return std::nullopt;
  return value->text;
}

std::optional<Value> parse(std::string_view document) { return Reader{document}.document(); }

}  // namespace nvk::json
