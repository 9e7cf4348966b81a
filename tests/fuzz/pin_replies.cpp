/*
 * Puts the input through every listed PIN reply rule and then the PIN block parsers, checking each
 * record that results.
 */
#include "cardholder/pin/pin_replies.h"

#include "cardholder/pin/pin_records.h"
#include "tests/harness/fuzz/pin_checks.h"

using namespace nvk;

namespace {}  // namespace

FUZZ_TARGET(input) {
  for (const ReplyRule judge :
       {judgeHalvardPin, judgeRkPin, judgeRkDigits, judgeRkFunctionKey, judgePinCapture,
        judgeOpenPinCapture, judgeFelicaCode, judgeAmount, judgeFunctionKey, judgeText}) {
    // A new record for each rule, so that none sees what another left.
    PinProgress progress{.acknowledged = true};
    const Verdict verdict = judge(input, progress);
    const PINData& record = progress.record;
    test::checkPinRecord(record);
    FUZZ_CHECK(verdict.event || !verdict.endsEntry);
    if (verdict.event == PIN_EVENT_DATA) {
      FUZZ_CHECK(verdict.endsEntry && record.KSNLength + record.keyEntryLength > 0);
    }
  }

  // This record is not cleared between calls, so readOnlinePin works on whatever the two parsers
  // left.
  PINData record{};
  parsePINBlockData(input.data(), lengthOf(input), &record);
  parsePINData(input.data(), lengthOf(input), &record);
  test::checkPinRecord(record);
  static_cast<void>(readOnlinePin(input, 16, record));
  test::checkPinRecord(record);
}
