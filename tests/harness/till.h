// A till and its reader, for tests that make whole sales on a reader of any family.
#pragma once

#include "simulator/chip_card.h"
#include "tests/harness/sdk_test.h"

namespace nvk::test {

constexpr std::string_view kTrack = ";4111****1?";

/// The data of a ZRG reply that brings a card with that track.
constexpr std::string_view kTappedCard = "01 FFEE14 A1 0B 3B343131312A2A2A2A313F";

/// An EMV callback that takes each step at once. The code of a final result goes to
/// events<ChipVerdict>(), and that of an error or a refused step with a minus sign.
struct ChipVerdict {
  int code;
};
inline void takeChipSteps(int /*readerType*/, int event, const uint8_t* /*data*/, int /*length*/,
                          EMVTransactionData* result, EMVCallbackRecord* request, int code) {
  const uint8_t approval[] = {'0', '0'};
  if (event == EMV_EVENT_REQUEST && request->callbackType == EMV_REQUEST_PIN) {
    code = emv_callbackResponsePIN(request, "1234");
  } else if (event != EMV_EVENT_RESULT) {
    code = event == EMV_EVENT_ERROR ? code : 0;
  } else if (result->resultCode == EMV_RESULT_AUTHENTICATE) {
    code = emv_authenticateTransaction(nullptr, 0);
  } else if (result->resultCode == EMV_RESULT_GO_ONLINE) {
    code = emv_completeTransaction(0, approval, 2, nullptr, 0, nullptr, 0, nullptr, 0);
  } else {
    return events<ChipVerdict>().push({result->resultCode});
  }
  if (code != 0) events<ChipVerdict>().push({-code});
}

/// A card-data callback that keeps less than record<CardData> does.
struct CardSeen {
  int event;
  std::string track;
};
inline void noteCard(int event, CardData* card) {
  events<CardSeen>().push({event, {card->track2, card->track2 + card->track2Len}});
}

}  // namespace nvk::test
