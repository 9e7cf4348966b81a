#include "link/replies.h"

#include "link/flags.h"

namespace nvk {

int ZrgReply::copyDataTo(OutBuffer out, size_t leastSize) const {
  if (const int failure = codeRequiring(leastSize)) return failure;
  return out.store(data()) ? kOk : kBufferTooSmall.zrg;
}

int ZrgReply::copyTextTo(OutBuffer out, size_t leastSize) const {
  if (const int failure = codeRequiring(leastSize)) return failure;
  return out.storeText(asText(data())) ? kOk : kBufferTooSmall.zrg;
}

bool UxaReply::hasNakCode(Nak form) const {
  constexpr size_t kNakSize = 3;
  constexpr size_t kLongNakSize = 6;
  const bool hasForm = size() == kNakSize ||
                       (form == Nak::kThreeOrSixBytes && size() == kLongNakSize) ||
                       (form == Nak::kThreeBytesOrMore && size() > kNakSize);
  return isNak() && hasForm && nakCode() != 0;
}

int UxaReply::acknowledgement(Nak form, int otherwise) const {
  if (!ok() || isAck()) return code;
  return hasNakCode(form) ? readerError(nakCode()) : otherwise;
}

int UxaReply::copyDataTo(OutBuffer out, Nak form) const {
  if (const int failure = acknowledgement(form)) return failure;
  return out.store(data()) ? kOk : kBufferTooSmall.uxa;
}

int UxaReply::copyTextTo(OutBuffer out, Nak form) const {
  if (const int failure = acknowledgement(form)) return failure;
  return out.storeText(asText(data())) ? kOk : kBufferTooSmall.uxa;
}

}  // namespace nvk
