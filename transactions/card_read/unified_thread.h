#pragma once

#include "transactions/card_read/card_wait.h"

namespace nvk {

/// Waits for a card of any kind. A swipe or a tap is delivered; an inserted card starts an EMV
/// transaction whose amounts have `exponent` decimal places.
void threadProc_Read_Device(CardRead& read, int readerType, int exponent);

/// Starts an EMV transaction with emv_amount and its siblings; says whether it runs.
bool startStoredEmvTransaction(int exponent);

}  // namespace nvk
