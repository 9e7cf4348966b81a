#pragma once

#include "transactions/card_read/card_wait.h"

namespace nvk {

/// What ctls_startTransaction does, for amounts with `exponent` decimal places in place of two.
/// For a chip start that it stands in for, it runs from a read's last callback, as that would.
int startContactless(double amount, double amtOther, int exponent, int type, int timeout,
                     const uint8_t* tags, int tagsLen, bool isChipStart);

/// Waits for a tap and delivers it.
void threadProc_Read_CTLS(CardRead& read, int readerType);

}  // namespace nvk
