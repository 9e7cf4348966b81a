// Asking the reader for the result of its last transaction once more.

#include "link/exchange.h"
#include "link/gate.h"
#include "norvik/parsers.h"
#include "norvik/transaction.h"
#include "transactions/card_read/result.h"

using namespace nvk;

namespace {

constexpr ZrgCommand kGetResult{0x03, 0x40};
constexpr ZrgCommand kGetPlainResult{0x03, 0x00};

constexpr std::array<uint8_t, 4> kResultStatuses{ZRG_STATUS_OK, ZRG_STATUS_REQUEST_ONLINE, '0',
                                                 '1'};

ZrgReply askForResult() {
  const PollerHandOff handOff;
  ZrgReply reply = exchangeZrg(kGetResult, {}, {.capacity = kShortReply});
  if (reply.status() != ZRG_STATUS_NOT_ALLOWED) return reply;
  return exchangeZrg(kGetPlainResult, {}, {.capacity = kShortReply});
}

}  // namespace

int device_getTransactionResults(CardData* out) {
  const Gate opening = Gate{}
                           .connected(kNotConnected.zrg)
                           .noCardRead(kSwipeBusy.zrg)
                           .noCamera()
                           .arguments(out != nullptr, kBadArgument.zrg);
  if (opening.refused()) return opening.code();
  resetMSRData(out);
  const Gate gate = opening.excludes(kUxaReaders, kFailed).serves(kZrgReaders);
  if (gate.refused()) return gate.code();

  const ZrgReply reply = askForResult();
  if (!reply.ok()) return reply.code;
  if (!reply.frame().hasStatus()) return kInvalidResponse;
  if (!contains(kResultStatuses, std::array{reply.status()})) return readerError(reply.status());
  if (reply.frame().announcedLength() > kShortReply) return kBufferTooSmall.zrg;

  const Bytes data = cardPayload(reply.frame());
  if (!data.empty()) parseEnhancedMSRData(data.data(), lengthOf(data), out);
  return kOk;
}
