/*
 * Runs rki::certificateText over a table of raw data and compares the hex text it gives back, or
 * the nullopt of a refusal.
 */
#include "provisioning/rki/messages.h"

#include "tests/harness/sdk_test.h"

namespace nvk::test {
namespace {

using namespace sim;

TEST(KeyInjectionMessages, CertificatesComeInThreeFormsAndNoLengthReachesPastTheData) {
  const std::string signature = "066746F4D6020000";
  const std::string large = repeat("AA", 1019);
  // With the 30 before it, the 8-byte signature makes 9 bytes: a length of 9 fits and leaves FFFF
  // out, while 10 reaches one byte too far.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"01020304" + le(9) + "30" + signature + "FFFF", "30" + signature},
      {"01020304" + le(10) + "30" + signature, std::nullopt},
      {"0001" + repeat("AA", 1018), "0001" + repeat("AA", 1018)},
      {be(1019) + large, large},
      {be(1020) + large, std::nullopt},
      {be(1019) + large + be(2) + "BBBBFF", large + ";BBBB"},
      {be(1019) + large + be(3) + "BBBB", std::nullopt},
      {be(1019) + large + "00", std::nullopt}};

  for (const auto& [data, text] : cases) EXPECT_EQ(rki::certificateText(unhex(data)), text) << data;
}

}  // namespace
}  // namespace nvk::test
