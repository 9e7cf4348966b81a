#include "provisioning/firmware/transfer.h"

#include "link/callbacks.h"

namespace nvk::firmware {
namespace {

int resultOf(const Step& step, const ZrgReply& reply) {
  if (reply.codeRequiring(step.rule.leastReply) != kOk) return kFailed;
  const int status = reply.status();
  const bool accepted = status == kOk || (status == kMoreFrames && step.acceptsMoreFrames);
  return accepted ? kOk : wrappedStatus(status);
}

const RetriesFailed& messageFor(const Step& step, const ZrgReply& reply) {
  if (!reply.ok()) return step.onFailedExchange;
  return reply.size() < step.rule.leastReply ? step.onShortReply : step.onRefusal;
}

}  // namespace

int report(Progress progress, int result, FWEvent event) {
  s_pFW_f(device_getCurrentDeviceType(), event, static_cast<int>(progress.current),
          static_cast<int>(progress.total), result == kOk ? FW_STEP_DONE : result);
  return result;
}

ZrgReply Transfer::exchange(ZrgCommand command, Bytes data, ZrgOptions options) const {
  const PollerHandOff handOff;
  if (link_.isLost()) return {kFailed};
  options.capacity = kShortReply;
  return exchangeZrg(command, data, options);
}

ZrgReply Transfer::ask(const Step& step, Bytes data) const {
  const auto sendOnce = [&] { return exchange(step.command, data, {.timeout = step.timeout}); };

  ZrgReply reply = sendOnce();
  for (int sends = 1; sends < step.rule.sends; ++sends) {
    if (resultOf(step, reply) == kOk || link_.isLost()) break;
    sleepFor(step.pause);
    reply = sendOnce();
  }

  const int result = resultOf(step, reply);
  if (result != kOk) messageFor(step, reply).print(reply.code);
  reply.code = result;
  return reply;
}

}  // namespace nvk::firmware
