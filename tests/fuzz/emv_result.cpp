/*
 * Runs the input through splitResultItems, then through parseEmvResult for four device types, and
 * checks each result and its total TLV length.
 */
#include "transactions/card_data/emv_result.h"

#include <vector>

#include "norvik/device.h"
#include "tests/harness/fuzz/card_checks.h"

using namespace nvk;

namespace {

void checkParsedResult(Bytes input, auto parse) {
  // The parsers take mutable bytes, so each gets its own copy and the next starts from the
  // unchanged input.
  std::vector<uint8_t> copy(input.begin(), input.end());
  EMVTransactionData result{};
  parse(copy, result);

  test::checkEmvResult(result);
  FUZZ_CHECK(result.plainTlvLen + result.maskedTlvLen + result.encryptedTlvLen <= lengthOf(input));
}

}  // namespace

FUZZ_TARGET(input) {
  checkParsedResult(input, splitResultItems);
  for (const int type :
       {NVK_DEVICE_TESSOLY_HID, NVK_DEVICE_HALVARD_PRO, NVK_DEVICE_VAQ2, NVK_DEVICE_TZ9120}) {
    checkParsedResult(input, [&](MutableBytes frame, EMVTransactionData& result) {
      parseEmvResult(type, frame, result);
    });
  }
}
