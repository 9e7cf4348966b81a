// The frames that a card wait or the auto-poll thread meets. The first byte picks the reader.

#include "link/device_table.h"
#include "simulator/bus.h"
#include "tests/harness/fuzz/target.h"
#include "transactions/auto_poll/pushed_frames.h"
#include "transactions/card_read/card_wait.h"
#include "transactions/card_read/result.h"

using namespace nvk;

namespace {

// Receives each card delivered through the callback and checks that the event and the raw length
// stay in range.
void checkCard(int event, CardData* card) {
  FUZZ_CHECK(inRange(event, CARD_EVENT_CANCELLED, CARD_EVENT_READER_STATUS));
  FUZZ_CHECK(inRange(card->rawBytesLen, 0, sizeof card->rawBytes));
}

void openReaders() {
  namespace id = sim::product;
  for (const uint16_t product :
       {id::kTessolyHid, id::kQuibb, id::kTz2140Usb, id::kTz9120, id::kGravikHid}) {
    sim::plug(product);
  }
  FUZZ_CHECK(device_init() == kOk);
  s_pMSRp_f.set(checkCard);
}

}  // namespace

FUZZ_TARGET(input) {
  // The readers are opened on the first input and stay open for later ones.
  if (!deviceInitialized) openReaders();
  if (selectReader(byteAt(input, 0)) == std::nullopt) return;

  // The first byte has picked the reader, so the frame starts at the second and is capped at the
  // longest length.
  const ZrgFrame frame{slice(input, 1, kLongestFrame)};
  deliverPushedFrame(frame.bytes());
  deliverStatus(frame);
  // A frame that yields no verdict is delivered as a failed read.
  deliverCard([&](CardData& record) {
    return judgeResult(frame, {true, true, true, BareStatus::kIsReported}, record)
        .value_or(CARD_EVENT_FAILED);
  });
}
