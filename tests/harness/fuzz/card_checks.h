// What holds for a card record, whatever bytes it was parsed from.
#pragma once

#include "norvik/parsers.h"
#include "tests/harness/fuzz/target.h"

#define FUZZ_CHECK_FIELD(record, field) \
  FUZZ_CHECK(nvk::inRange((record).field##Len, 0, nvk::lengthOf((record).field)))

namespace nvk::test {

/// The fields that CardData and EMVTransactionData share.
void checkCardFields(const auto& record) {
  FUZZ_CHECK_FIELD(record, rawBytes);
  FUZZ_CHECK_FIELD(record, track1);
  FUZZ_CHECK_FIELD(record, track2);
  FUZZ_CHECK_FIELD(record, track3);
  FUZZ_CHECK_FIELD(record, encTrack1);
  FUZZ_CHECK_FIELD(record, encTrack2);
  FUZZ_CHECK_FIELD(record, encTrack3);
  FUZZ_CHECK_FIELD(record, track1Hash);
  FUZZ_CHECK_FIELD(record, track2Hash);
  FUZZ_CHECK_FIELD(record, track3Hash);
  FUZZ_CHECK_FIELD(record, sessionBlock);
  FUZZ_CHECK_FIELD(record, ksn);
  FUZZ_CHECK_FIELD(record, extraEncBlock);
  FUZZ_CHECK_FIELD(record, extraEncKsn);
}

inline void checkEntries(std::span<const TLVEntry> list, int count) {
  FUZZ_CHECK(inRange(count, 0, lengthOf(list)));
  for (const TLVEntry& entry : list.first(count)) {
    FUZZ_CHECK_FIELD(entry, tag);
    FUZZ_CHECK_FIELD(entry, value);
  }
}

inline void checkEmvResult(const EMVTransactionData& result) {
  checkCardFields(result);
  FUZZ_CHECK_FIELD(result, plainTlv);
  FUZZ_CHECK_FIELD(result, maskedTlv);
  FUZZ_CHECK_FIELD(result, encryptedTlv);
}

inline void checkCard(const CardData& card) {
  checkCardFields(card);
  FUZZ_CHECK_FIELD(card, serialNumber);
  FUZZ_CHECK_FIELD(card, extraBlock);
  FUZZ_CHECK_FIELD(card, tlvData);
  FUZZ_CHECK_FIELD(card, optionalBytes);
  FUZZ_CHECK_FIELD(card, msrRecord);
  checkEntries(card.plainTags, card.plainTagCount);
  checkEntries(card.maskedTags, card.maskedTagCount);
  checkEntries(card.encryptedTags, card.encryptedTagCount);
}

/// Has `parse` fill a cleared record, and checks that.
void checkParsedCard(auto parse) {
  static CardData card;
  resetMSRData(&card);
  parse(card);
  checkCard(card);
}

}  // namespace nvk::test
