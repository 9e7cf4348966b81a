/*
 * Feeds chunked HTTP bodies to ChunkedBody and checks the data it passes on, whether it accepts
 * the framing and whether it has seen the last chunk. decoded() runs each input twice, in single
 * bytes and in one piece, because the result must not depend on how the network splits the data.
 */
#include "provisioning/network/chunks.h"

#include <gtest/gtest.h>

#include <optional>

namespace nvk::test {
namespace {

/// The body, when the framing holds, and whether its last chunk has come; fed one byte at a time
/// and all at once, which must agree.
std::optional<std::pair<std::string, bool>> decoded(std::string_view framed) {
  std::optional<std::pair<std::string, bool>> outcomes[2];
  for (const bool isByByte : {true, false}) {
    std::string body;
    ChunkedBody chunks{[&](Bytes piece) {
      body += asText(piece);
      return true;
    }};
    bool holds = true;
    if (isByByte) {
      for (size_t at = 0; holds && at < framed.size(); ++at) {
        holds = chunks.take(asBytes(framed.substr(at, 1)));
      }
    } else {
      holds = chunks.take(asBytes(framed));
    }
    // Broken framing leaves the outcome empty, whatever part of the body had been passed on by
    // then.
    if (holds) outcomes[isByByte ? 0 : 1] = std::pair{body, chunks.isWhole()};
  }
  EXPECT_EQ(outcomes[0], outcomes[1]) << framed;
  return outcomes[0];
}

TEST(ChunkedBody, TakesTheBodyAndKnowsItsEndAsLibcurlReadsTheChunks) {
  using Outcome = std::optional<std::pair<std::string, bool>>;
  // The body is whole as soon as the line of the zero chunk ends; what follows is not read as
  // chunks, even if it looks like one. Extensions after a semicolon, extra carriage returns and a
  // bare line feed are accepted. A size may have 16 digits and be at most 7FFFFFFFFFFFFFFF, the
  // largest signed 64-bit number; leading zeros count as digits.
  const struct {
    std::string_view framed;
    Outcome outcome;
  } cases[] = {{"5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", std::pair{"hello world", true}},
               {"5\r\nhello\r\n0\r\nX-Checksum: 1\r\n", std::pair{"hello", true}},
               {"5\r\nhello\r\n0\r\nX-Checksum: 1", std::pair{"hello", true}},
               {"5\r\nhello\r\n0\r\n", std::pair{"hello", true}},
               {"5\r\nhello\r\n0", std::pair{"hello", false}},
               {"5\r\nhel", std::pair{"hel", false}},
               {"A;name=value\r\n0123456789\r\r\n0\n", std::pair{"0123456789", true}},
               {"A\r\n0123456789\n\r\n0\r\n", std::nullopt},
               {"00000000000000005\r\nhello\r\n0\r\n\r\n", std::nullopt},  // 17 digits
               {"7FFFFFFFFFFFFFFF\r\n", std::pair{"", false}},
               {"8000000000000000\r\n", std::nullopt},
               {"\r\n5\r\nhello\r\n", std::nullopt},
               {"5\r\nhelloX\r\n0\r\n\r\n", std::nullopt},
               {"0\r\n5\r\nhello\r\n", std::pair{"", true}}};
  for (const auto& [framed, outcome] : cases) EXPECT_EQ(decoded(framed), outcome) << framed;
}

TEST(ChunkedBody, StopsWhereTheSinkRefuses) {
  int calls = 0;
  ChunkedBody chunks{[&](Bytes) { return ++calls == 1; }};
  EXPECT_TRUE(chunks.take(asBytes("3\r\nabc\r\n")));
  // The zero chunk is in the same piece, but the refusal of "def" stops the reading before it.
  EXPECT_FALSE(chunks.take(asBytes("3\r\ndef\r\n0\r\n\r\n")));
  EXPECT_FALSE(chunks.isWhole());
}

}  // namespace
}  // namespace nvk::test
