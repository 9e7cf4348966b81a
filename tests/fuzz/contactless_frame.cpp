/*
 * Parses the input as a contactless frame and checks that the card's four lengths together fit in
 * it and both tracks end in a zero.
 */
#include "tests/harness/fuzz/card_checks.h"

using namespace nvk;

FUZZ_TARGET(input) {
  test::checkParsedCard([&](CardData& card) {
    processCTLSData(input.data(), lengthOf(input), &card);
    FUZZ_CHECK(card.track1Len + card.track2Len + card.extraBlockLen + card.tlvDataLen <=
               lengthOf(input));
    FUZZ_CHECK(card.track1[card.track1Len] == 0 && card.track2[card.track2Len] == 0);
  });
}
