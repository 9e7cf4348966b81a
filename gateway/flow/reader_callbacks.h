// What stands in for the application's callbacks while a gateway transaction waits for its card.
#pragma once

#include "norvik/card_data.h"
#include "norvik/emv.h"

namespace nvk::gateway {

void wpcallBack(int readerType, int event, const uint8_t* data, int dataLen,
                EMVTransactionData* result, EMVCallbackRecord* request, int code);

void wpcallBackmsrp(int event, CardData* record);

}  // namespace nvk::gateway
