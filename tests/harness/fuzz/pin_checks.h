// What holds for a PIN record, whatever bytes it was parsed from.
#pragma once

#include "norvik/pin.h"
#include "tests/harness/fuzz/target.h"

namespace nvk::test {

// Aborts through FUZZ_CHECK at the first length that does not fit its field. The message holds the
// condition's text, which is the same for every pair, so it does not tell which field failed.
inline void checkPinRecord(const PINData& record) {
  // Each row ties a reported length to the bytes that it describes. A length and field newly added
  // to PINData stay unchecked until they have a row here.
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
  // A negative length fails as well as one beyond the field, so zero is the least that an empty
  // field may report.
  for (const auto& [length, field] : fields) FUZZ_CHECK(inRange(length, 0, lengthOf(field)));
}

}  // namespace nvk::test
