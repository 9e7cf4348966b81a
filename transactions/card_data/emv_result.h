// From the final reply of a transaction step to an EMVTransactionData.
#pragma once

#include <optional>

#include "norvik/emv.h"
#include "support/bytes.h"

namespace nvk {

/// What a result's items said besides filling the record.
struct ResultItems {
  bool hasResultWord = false;  ///< DFEE25, which is in `resultCode` and its two bits.
  uint8_t encryptionInfo = 0;  ///< DFEE26.
};

/// Spreads the word over `resultCode`, `resultBit8` and `resultBit9`.
void storeResultWord(int word, EMVTransactionData& record);

/// Sorts the items into the record's three streams and decodes DFEE25 and DFEE26. The marks on the
/// length bytes are taken off, in `items` too.
ResultItems splitResultItems(MutableBytes items, EMVTransactionData& record);

/// Fills a zeroed record, `marker` included, from a whole ZRG frame or from a UXA reply that begins
/// with its ACK. Error and event frames are the caller's to tell apart first. The frame loses its
/// marks as in splitResultItems(), and a CardData is taken from the stack.
///
/// Returns the outcome that decides what follows: `resultCode`, with bits 8 and 9 unless it came in
/// DFEE25. Nothing, and nothing to deliver, when the frame has too few or too many item bytes.
std::optional<int> parseEmvResult(int readerType, MutableBytes frame, EMVTransactionData& record);

}  // namespace nvk
