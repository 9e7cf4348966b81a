#include <cmath>

#include "tests/harness/sdk_test.h"

namespace nvk::test {
namespace {

using namespace sim;

TEST(Sha256, PadsTextsOnEitherSideOfABlockBoundary) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
      {"abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      {repeat("a", 55), "9F4390F8D30C2DD92EC9F095B65E2B9AE9B0A925A5258E241C9F1E910F734318"},
      {repeat("a", 56), "B35439A4AC6F0948B6D6F9E3C6AF0F5F590CE20F1BDE7090EF7970686EC6738A"},
      {repeat("a", 63), "7D3E74A05D7DB15BCE4AD9EC0658EA98E3F06EEECF16B4C6FFF2DA457DDC2F34"},
      {repeat("a", 64), "FFE054FE7AE0CB6DC65C3AF9B61D5209F439851DB43D0BA5997337DF154668EB"},
  };
  for (const auto& [text, expected] : cases) {
    Out digest{32};
    getHashSha256(text.c_str(), digest.data());
    EXPECT_EQ(digest.hex(), expected) << text.size();
  }
}

TEST(Sha256, TakesAMessageInPieces) {
  const Buffer piece(1000, 'a');
  Sha256Context context;
  sha256_init(&context);
  for (int i = 0; i < 1000; ++i) sha256_update(&context, piece.data(), 1000);
  Out digest{32};
  sha256_final(&context, digest.data());
  EXPECT_EQ(digest.hex(), "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0");
}

TEST(Sha256, TheBitCountCarriesIntoItsHighWord) {
  Sha256Context context;
  sha256_init(&context);
  context.bitLenLow = 0xFFFFFE00;
  sha256_update(&context, Buffer(64).data(), 64);
  EXPECT_EQ(context.bitLenLow, 0U);
  EXPECT_EQ(context.bitLenHigh, 1U);
}

TEST(AmountCheck, TheLimitFallsWithTheExponent) {
  const std::pair<int, double> limits[] = {{0, 1e12}, {2, 1e10},  {8, 1e4},
                                           {9, 1000}, {10, 1000}, {-1, 1000}};
  for (const auto& [exponent, limit] : limits) {
    EXPECT_EQ(checkExponent(exponent, std::nextafter(limit, 0)), 0) << exponent;
    EXPECT_EQ(checkExponent(exponent, limit), -1) << exponent;
  }
}

}  // namespace
}  // namespace nvk::test
