#pragma once

#include "transactions/card_read/card_wait.h"

namespace nvk {

/// Waits for a tap and delivers it.
void threadProc_Read_CTLS(CardRead& read, int readerType);

}  // namespace nvk
