/*
 * Parses the input as a swipe record and as card data of four device types, checking the resulting
 * card each time.
 */
#include "tests/harness/fuzz/card_checks.h"
#include "transactions/card_data/parsers.h"

using namespace nvk;

FUZZ_TARGET(input) {
  test::checkParsedCard([&](CardData& card) { parseSwipeRecord(input, card); });
  for (const int type :
       {NVK_DEVICE_TESSOLY_HID, NVK_DEVICE_HALVARD_PRO, NVK_DEVICE_VAQ2, NVK_DEVICE_TZ9120}) {
    test::checkParsedCard([&](CardData& card) { parseCardData(input, card, type); });
  }
}
