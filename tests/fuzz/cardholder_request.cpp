/*
 * Decodes the input in each of three request forms and, where one accepts it, checks that lengths
 * stay within their fields and that message and pan came from the input.
 */
#include "emv/cardholder_request.h"

#include "tests/harness/fuzz/target.h"

using namespace nvk;
using namespace nvk::emv;

FUZZ_TARGET(input) {
  for (const RequestForm form : {RequestForm::kZrg, RequestForm::kUxa, RequestForm::kHalvard}) {
    const std::optional<EMVCallbackRecord> request = decodeRequest(input, form);
    if (!request) continue;
    FUZZ_CHECK(inRange(request->ksnLength, 0, lengthOf(request->ksn)));
    FUZZ_CHECK(fieldText(request->language).size() <= 2);
    FUZZ_CHECK(contains(input, withoutTrailingZeros(request->message)));
    FUZZ_CHECK(contains(input, withoutTrailingZeros(request->pan)));
  }
}
