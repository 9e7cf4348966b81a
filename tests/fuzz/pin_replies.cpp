#include "cardholder/pin/pin_replies.h"

#include "cardholder/pin/pin_records.h"
#include "tests/harness/fuzz/target.h"

using namespace nvk;

namespace {

void checkLengths(const PINData& record) {
  const std::pair<int32_t, Bytes> fields[] = {{record.KSNLength, record.KSN},
                                              {record.PINBlockLength, record.PINBlock},
                                              {record.panEntryItem1Length, record.panEntryItem1},
                                              {record.panEntryItem2Length, record.panEntryItem2},
                                              {record.panEntryItem3Length, record.panEntryItem3},
                                              {record.panEntryItem4Length, record.panEntryItem4},
                                              {record.panEntryItem5Length, record.panEntryItem5},
                                              {record.panEntryItem6Length, record.panEntryItem6},
                                              {record.entryDataLength, record.entryData},
                                              {record.entryKSNLength, record.entryKSN},
                                              {record.keyEntryLength, record.keyEntryData},
                                              {record.inputLength, record.inputData}};
  for (const auto& [length, field] : fields) FUZZ_CHECK(inRange(length, 0, lengthOf(field)));
}

}  // namespace

FUZZ_TARGET(input) {
  for (const ReplyRule judge :
       {judgeHalvardPin, judgeRkPin, judgeRkDigits, judgeRkFunctionKey, judgePinCapture,
        judgeOpenPinCapture, judgeFelicaCode, judgeAmount, judgeFunctionKey, judgeText}) {
    PinProgress progress{.acknowledged = true};
    const Verdict verdict = judge(input, progress);
    const PINData& record = progress.record;
    checkLengths(record);
    FUZZ_CHECK(verdict.event || !verdict.endsEntry);
    if (verdict.event == PIN_EVENT_DATA) {
      FUZZ_CHECK(verdict.endsEntry && record.KSNLength + record.keyEntryLength > 0);
    }
  }

  PINData record{};
  parsePINBlockData(input.data(), lengthOf(input), &record);
  parsePINData(input.data(), lengthOf(input), &record);
  checkLengths(record);
  static_cast<void>(readOnlinePin(input, 16, record));
  checkLengths(record);
}
