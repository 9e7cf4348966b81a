/*
 * Checks that an application can use the library's parsers and message tables directly, on a reply
 * it fetched with a raw command.
 */
#include "tests/harness/sdk_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using Parsers = SdkTest;

TEST_F(Parsers, AnApplicationParsesAReplyItHasReadItself) {
  const std::string track2 = ascii(";4111********1111=2512?");
  // The track is 23 characters long, hence the length byte 17 in hex before it; the amount's tag
  // 9F02 follows with 6 bytes.
  connect(NVK_DEVICE_VAQ2).on("03-00", {ok("01 FFEE14A117" + track2 + "9F0206000000000150")});
  Out reply;
  ASSERT_EQ(DoZRGCMD_str(0x03, 0x00, nullptr, 0, reply.data(), &reply.length, 3), 0);
  // This takes the length by pointer and has to run before the parser, which reads the same buffer
  // and length.
  getData(reply.data(), &reply.length);

  const auto card = std::make_unique<CardData>();
  resetMSRData(card.get());
  parseEnhancedMSRData(reply.data(), reply.length, card.get());
  EXPECT_EQ(hex(card->track2, card->track2Len), track2);

  const In tag{"9F02"};
  Out amount;
  ASSERT_EQ(TLV_findTag(card->plainTags, card->plainTagCount, tag.data(), tag.length(),
                        amount.data(), &amount.length),
            1);
  EXPECT_EQ(amount.hex(), "000000000150");
}

TEST_F(Parsers, TheMessageTablesAreReachableAsData) {
  EXPECT_STREQ(languageFR[35], "BIENVENUE");
  EXPECT_EQ(getDisplayMessage("fr", 35), languageFR[35]);
  EXPECT_STREQ(ENFR_S0_L2[1], "Présentez Carte");
  EXPECT_STREQ(ctlsEN2_2[15], "Required");
}

}  // namespace
}  // namespace nvk::test
