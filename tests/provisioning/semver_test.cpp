/*
 * Tests the semver C functions for parsing, comparing, ranges, bumping, rendering and cleaning,
 * largely from tables of text and expected result. Parsed ties them together: it parses as it is
 * built, keeps the return code beside the numbers, and frees the strings when it goes, so a case
 * can be a single expression.
 */
#include <climits>

#include "tests/harness/sdk_test.h"

namespace nvk::test {
namespace {

/// Begins as 7.7.7, which shows the numbers that a parse leaves alone.
struct Parsed : semver_version {
  explicit Parsed(const std::string& text)
      : semver_version{7, 7, 7, nullptr, nullptr}, code(semver_parse(text.c_str(), this)) {}
  // The struct owns its two strings, and a copy would free them a second time.
  Parsed(const Parsed&) = delete;
  ~Parsed() { semver_free(this); }

  std::string rendered() const {
    // Has to begin as an empty string, because semver_render appends. The longest version parsed
    // here has 255 characters.
    std::array<char, 300> text{};
    semver_render(this, text.data());
    return text.data();
  }

  int code;
};

TEST(Semver, ParsesNumbersAndCutsTheMetadataOffFirst) {
  Parsed full{"1.2.3-beta.2-x+build.7+1"};
  EXPECT_EQ(std::tuple(full.code, full.major, full.minor, full.patch), std::tuple(0, 1, 2, 3));
  EXPECT_STREQ(full.prerelease, "beta.2-x");
  EXPECT_STREQ(full.metadata, "build.7+1");
  // Drops the strings and keeps the numbers. The destructor frees the same struct again, so
  // semver_free must leave it fit for another call.
  semver_free(&full);
  EXPECT_EQ(full.rendered(), "1.2.3");
  EXPECT_EQ(Parsed{"1.2.3+exp-1"}.prerelease, nullptr);

  const std::string longest = "1.2.3-" + std::string(249, 'a');
  // An empty part counts as 0 and an absent one stays 7, so "1." gives 1.0.7. A fourth part is
  // checked for digits but may exceed an int, and what follows it is ignored.
  const std::pair<std::string, std::string> cases[] = {{"1..3", "1.0.3"},
                                                       {"", "0.7.7"},
                                                       {"1.", "1.0.7"},
                                                       {"1.2.3.4.x", "1.2.3"},
                                                       {"1.2.3.20240131235959", "1.2.3"},
                                                       {"2147483647.0.010-+", "2147483647.0.10-+"},
                                                       {std::string(49, '0') + "5", "5.7.7"},
                                                       {longest, longest}};
  for (const auto& [text, rendered] : cases) {
    const Parsed version{text};
    EXPECT_EQ(version.code, 0) << text;
    EXPECT_EQ(version.rendered(), rendered);
  }

  for (const std::string& bad : Texts{"1.2.3.x", "1.2a.3", "v1.2.3", "1.2.3-r c", "1.2147483648.0",
                                      std::string(51, '0'), longest + "a"}) {
    EXPECT_EQ(Parsed{bad}.code, -1) << bad;
  }
  // The prerelease is cut off before the numbers are read, so it is there although the x fails the
  // parse.
  EXPECT_STREQ(Parsed{"1.x-rc"}.prerelease, "rc");
  EXPECT_EQ(semver_parse_version("4.5.6-rc", &full), -1);
  EXPECT_EQ(semver_parse_version("4.5.6", &full), 0);
  EXPECT_EQ(full.rendered(), "4.5.6");
}

TEST(Semver, OrdersByNumbersAndThenByPrerelease) {
  // Twenty nines do not fit in 64 bits, yet must still rank as a number, below 1a.
  const Texts ascending{"0.9.9",
                        "1.0.0-9",
                        "1.0.0-99999999999999999999",
                        "1.0.0-1a",
                        "1.0.0-Z",
                        "1.0.0-alpha",
                        "1.0.0-alpha.1",
                        "1.0.0-alpha.beta",
                        "1.0.0-alphabet",
                        "1.0.0-beta",
                        "1.0.0-beta.2",
                        "1.0.0-beta.11",
                        "1.0.0-rc.1",
                        "1.0.0",
                        "1.0.1-alpha",
                        "1.0.10",
                        "1.2.0",
                        "10.0.0"};
  for (const std::string& left : ascending) {
    for (const std::string& right : ascending) {
      SCOPED_TRACE(left + " against " + right);
      // A version's place in the list is its rank, read from the addresses as -1, 0 or 1. Both
      // loops need references, since copies would lose the place.
      const int order = (&left > &right) - (&left < &right);
      // The metadata differs so that a version equals itself only if metadata is ignored.
      const Parsed x{left + "+1"}, y{right + "+2"};
      EXPECT_EQ(semver_compare(x, y), order);
      EXPECT_EQ(semver_neq(x, y), order != 0);
      const std::pair<const char*, bool> relations[] = {{"=", order == 0},
                                                        {">", order > 0},
                                                        {">=", order >= 0},
                                                        {"<", order < 0},
                                                        {"<=", order <= 0}};
      for (const auto& [op, holds] : relations) EXPECT_EQ(semver_satisfies(x, y, op), holds) << op;
    }
  }
  // An empty identifier equals 0, and leading zeros do not count.
  EXPECT_EQ(semver_compare(Parsed{"1-a..01"}, Parsed{"1-a.0.1"}), 0);
}

TEST(Semver, CaretAndTildeRanges) {
  // Caret wants the same major number, and under major 0 the same minor too; tilde wants both. x
  // may lie below y, as 1.0.0 does with ^1.5.0.
  const struct {
    const char *x, *op, *y;
    int holds;
  } cases[] = {
      {"1.0.0", "^", "1.5.0", 1}, {"2.5.0", "^", "1.5.0", 0},  {"0.1.0", "^", "0.2.0", 0},
      {"0.2.0", "^", "0.2.9", 1}, {"1.2.0", "~", "1.2.9", 1},  {"1.3.0", "~", "1.2.0", 0},
      {"2.2.0", "~", "1.2.0", 0}, {"1.2.0", "!=", "1.3.0", 0}, {"1.2.0", nullptr, "1.2.0", 0}};
  for (const auto& [x, op, y, holds] : cases) {
    EXPECT_EQ(semver_satisfies(Parsed{x}, Parsed{y}, op), holds) << x << ' ' << y;
  }
}

TEST(Semver, BumpsOneNumberAndRendersBehindTheText) {
  Parsed version{"1.4.7-rc+b"};
  // A bump resets nothing: 1.4.7 becomes 2.4.7, 2.5.7 and then 2.5.8, with its labels kept.
  semver_bump(&version);
  semver_bump_minor(&version);
  semver_bump_patch(&version);
  // Rendering starts at the first terminator, behind the v. Its ten characters stop short of the
  // last #, which would show in the text if no new terminator replaced it.
  char text[] = "v\0##########";
  semver_render(&version, text);
  EXPECT_STREQ(text, "v2.5.8-rc+b");

  version.major = INT_MAX;
  semver_bump(&version);
  EXPECT_EQ(version.major, INT_MAX);
}

TEST(Semver, DerivesOneNumber) {
  // The numbers' digits are joined and a 0 adds none, so 1.0.3 gives 13. Each label character then
  // adds its code: 123 + 258 = 381. Past INT_MAX the result is -1.
  const std::pair<const char*, int> cases[] = {{"1.20.3", 1203},
                                               {"1.0.3", 13},
                                               {"0.0.0", 0},
                                               {"1.2.3-a.1+B", 123 + 97 + 46 + 49 + 66},
                                               {"2147.483.647", INT_MAX},
                                               {"2147.483.648", -1},
                                               {"2147.483.647-a", -1}};
  for (const auto& [text, number] : cases) {
    const Parsed version{text};
    EXPECT_EQ(semver_numeric(&version), number) << text;
  }
  const semver_version negative{1, -2, 3, nullptr, nullptr};
  EXPECT_EQ(semver_numeric(&negative), -1);
}

TEST(Semver, CleansWhatIsShortEnoughAndSurvivesNullPointers) {
  // Cleaned in place, so it must be a writable array. \xE9 is a negative value where char is
  // signed.
  char text[] = "1.2.3 (rc)\xE9";
  EXPECT_EQ(semver_clean(text), 0);
  EXPECT_STREQ(text, "1.2.3rc");
  std::string tooLong(256, ' ');
  EXPECT_EQ(semver_clean(tooLong.data()), -1);
  EXPECT_EQ(tooLong, std::string(256, ' '));

  EXPECT_EQ(semver_is_valid(nullptr), 0);
  EXPECT_EQ(semver_clean(nullptr), -1);
  EXPECT_EQ(semver_parse("1", nullptr), -1);
  EXPECT_EQ(semver_parse_version("1", nullptr), -1);
  EXPECT_EQ(semver_numeric(nullptr), -1);
  semver_render(nullptr, text);
  semver_bump(nullptr);
  semver_free(nullptr);
}

}  // namespace
}  // namespace nvk::test
