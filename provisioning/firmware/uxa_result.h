#pragma once

#include "link/poslog.h"
#include "link/replies.h"

namespace nvk::firmware {

/// How the loaders of the UXA readers judge a reply: it must have two bytes or more and be no NAK.
inline int loaderResult(const UxaReply& reply) {
  if (!reply.ok()) return reply.code;
  if (reply.data().empty()) return kInvalidResponse;
  if (!reply.isNak()) return kOk;
  NVK_LOG("Error Code %X", reply.nakCode());
  return reply.acknowledgement(Nak::kThreeBytesOrMore);
}

}  // namespace nvk::firmware
