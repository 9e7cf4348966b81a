// Semantic versions.

#include <charconv>
#include <climits>
#include <compare>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>

#include "norvik/semver.h"
#include "support/bytes.h"

using namespace nvk;

// Three numbers, and two pointers at their natural alignment.
static_assert(sizeof(semver_version) == (sizeof(char*) == 8 ? 32 : 20));

namespace {

constexpr int kInvalid = -1;
constexpr size_t kLongestText = 255;
constexpr size_t kLongestNumber = 50;

constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kValidCharacters =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-+";

bool isValidCharacter(char character) {
  return kValidCharacters.find(character) != std::string_view::npos;
}

/// The empty text is one too: it reads as 0.
bool isNumber(std::string_view text) {
  return text.find_first_not_of(kDigits) == std::string_view::npos;
}

/// Nothing when it is too large.
std::optional<int> valueOf(std::string_view number) {
  int value = 0;
  const std::errc error = std::from_chars(number.data(), number.data() + number.size(), value).ec;
  return error != std::errc::result_out_of_range ? std::optional{value} : std::nullopt;
}

/// A text on both sides of its first separator. Without one there is no tail.
struct Halves {
  std::string_view head;
  std::optional<std::string_view> tail;
};

Halves cutAt(char separator, std::string_view text) {
  const size_t at = text.find(separator);
  if (at == std::string_view::npos) return {text, std::nullopt};
  return {text.substr(0, at), text.substr(at + 1)};
}

char* ownedCopy(std::optional<std::string_view> text) {
  return text ? strndup(text->data(), text->size()) : nullptr;
}

int parseNumbers(std::string_view text, semver_version& version) {
  // A fourth number, often a build's time stamp, has no field and so no largest value.
  const std::array<int*, 4> fields{&version.major, &version.minor, &version.patch, nullptr};
  for (int* const field : fields) {
    const auto [number, rest] = cutAt('.', text);
    if (number.size() > kLongestNumber || !isNumber(number)) return kInvalid;
    if (field != nullptr) {
      const std::optional<int> value = valueOf(number);
      if (!value) return kInvalid;
      *field = *value;
    }
    if (!rest) break;
    text = *rest;
  }
  return 0;
}

/// Orders pre-release identifiers. Numbers go by their digits, so that they may have any length.
auto rankOf(std::string_view identifier) {
  if (!isNumber(identifier)) return std::tuple{SIZE_MAX, identifier};
  identifier.remove_prefix(std::min(identifier.find_first_not_of('0'), identifier.size()));
  return std::tuple{identifier.size(), identifier};
}

std::strong_ordering comparePrereleases(std::string_view x, std::string_view y) {
  for (;;) {
    const Halves left = cutAt('.', x);
    const Halves right = cutAt('.', y);
    const std::strong_ordering order = rankOf(left.head) <=> rankOf(right.head);
    if (std::is_neq(order)) return order;
    if (!left.tail || !right.tail) return left.tail.has_value() <=> right.tail.has_value();
    x = *left.tail;
    y = *right.tail;
  }
}

int signOf(std::strong_ordering order) { return int{std::is_gt(order)} - int{std::is_lt(order)}; }

/// The most characters that an int takes.
constexpr size_t kNumberRoom = 11;

char* writeNumber(char* out, int number) {
  return std::to_chars(out, out + kNumberRoom, number).ptr;
}

/// Writes nothing for a text that is null.
char* writeSuffix(char* out, char sign, const char* text) {
  if (text == nullptr) return out;
  *out = sign;
  return std::ranges::copy(textOf(text), out + 1).out;
}

int64_t sumOfValidCharacters(const char* text) {
  int64_t sum = 0;
  for (const char character : textOf(text)) sum += isValidCharacter(character) ? character : 0;
  return sum;
}

void bump(semver_version* version, int semver_version::*number) {
  if (version != nullptr && version->*number < INT_MAX) ++(version->*number);
}

}  // namespace

int semver_is_valid(const char* text) {
  return text != nullptr && std::strlen(text) <= kLongestText &&
         std::ranges::all_of(textOf(text), isValidCharacter);
}

int semver_clean(char* text) {
  if (text == nullptr || std::strlen(text) > kLongestText) return kInvalid;
  *std::remove_if(text, text + std::strlen(text), std::not_fn(isValidCharacter)) = '\0';
  return 0;
}

int semver_parse(const char* text, semver_version* version) {
  if (!semver_is_valid(text) || version == nullptr) return kInvalid;
  const auto [release, metadata] = cutAt('+', text);
  const auto [numbers, prerelease] = cutAt('-', release);
  version->metadata = ownedCopy(metadata);
  version->prerelease = ownedCopy(prerelease);
  return parseNumbers(numbers, *version);
}

int semver_parse_version(const char* text, semver_version* version) {
  return text != nullptr && version != nullptr ? parseNumbers(text, *version) : kInvalid;
}

void semver_free(semver_version* version) {
  if (version == nullptr) return;
  std::free(std::exchange(version->metadata, nullptr));
  std::free(std::exchange(version->prerelease, nullptr));
}

int semver_compare_version(semver_version x, semver_version y) {
  return signOf(std::tie(x.major, x.minor, x.patch) <=> std::tie(y.major, y.minor, y.patch));
}

int semver_compare_prerelease(semver_version x, semver_version y) {
  const bool xIsRelease = x.prerelease == nullptr;
  const bool yIsRelease = y.prerelease == nullptr;
  if (xIsRelease || yIsRelease) return signOf(xIsRelease <=> yIsRelease);
  return signOf(comparePrereleases(x.prerelease, y.prerelease));
}

int semver_compare(semver_version x, semver_version y) {
  const int order = semver_compare_version(x, y);
  return order != 0 ? order : semver_compare_prerelease(x, y);
}

int semver_gt(semver_version x, semver_version y) { return semver_compare(x, y) > 0; }
int semver_lt(semver_version x, semver_version y) { return semver_compare(x, y) < 0; }
int semver_eq(semver_version x, semver_version y) { return semver_compare(x, y) == 0; }
int semver_neq(semver_version x, semver_version y) { return semver_compare(x, y) != 0; }
int semver_gte(semver_version x, semver_version y) { return semver_compare(x, y) >= 0; }
int semver_lte(semver_version x, semver_version y) { return semver_compare(x, y) <= 0; }

int semver_satisfies_caret(semver_version x, semver_version y) {
  return x.major == y.major && (x.major != 0 || x.minor >= y.minor);
}

int semver_satisfies_patch(semver_version x, semver_version y) {
  return x.major == y.major && x.minor == y.minor;
}

int semver_satisfies(semver_version x, semver_version y, const char* op) {
  // An operator stands before those that are its beginning.
  constexpr std::pair<std::string_view, decltype(&semver_eq)> kOperators[] = {
      {"^", semver_satisfies_caret},
      {"~", semver_satisfies_patch},
      {"=", semver_eq},
      {">=", semver_gte},
      {">", semver_gt},
      {"<=", semver_lte},
      {"<", semver_lt}};
  for (const auto& [name, holds] : kOperators) {
    if (textOf(op).starts_with(name)) return holds(x, y);
  }
  return 0;
}

void semver_render(const semver_version* version, char* text) {
  if (version == nullptr || text == nullptr) return;
  char* end = writeNumber(text + std::strlen(text), version->major);
  for (const int number : {version->minor, version->patch}) {
    *end = '.';
    end = writeNumber(end + 1, number);
  }
  end = writeSuffix(end, '-', version->prerelease);
  end = writeSuffix(end, '+', version->metadata);
  *end = '\0';
}

void semver_bump(semver_version* version) { bump(version, &semver_version::major); }
void semver_bump_minor(semver_version* version) { bump(version, &semver_version::minor); }
void semver_bump_patch(semver_version* version) { bump(version, &semver_version::patch); }

int semver_numeric(const semver_version* version) {
  if (version == nullptr) return kInvalid;
  std::array<char, 3 * kNumberRoom> row{};
  char* end = row.data();
  for (const int number : {version->major, version->minor, version->patch}) {
    if (number < 0) return kInvalid;
    if (number > 0) end = writeNumber(end, number);
  }

  const std::optional<int> value = valueOf({row.data(), end});
  if (!value) return kInvalid;
  const int64_t sum =
      *value + sumOfValidCharacters(version->prerelease) + sumOfValidCharacters(version->metadata);
  return sum <= INT_MAX ? static_cast<int>(sum) : kInvalid;
}
