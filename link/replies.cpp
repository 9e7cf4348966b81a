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

int UxaReply::acknowledgement(Nak form) const {
  constexpr size_t kNakSize = 3;
  if (!ok() || isAck()) return code;
  const bool hasCode = form == Nak::kThreeBytes ? size() == kNakSize : size() >= kNakSize;
  // A refusal with the code 0 must not read as success.
  return isNak() && hasCode && nakCode() != 0 ? readerError(nakCode()) : kInvalidResponse;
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
