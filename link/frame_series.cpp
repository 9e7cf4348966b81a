#include "link/frame_series.h"

#include "link/flags.h"
#include "link/poslog.h"

namespace nvk {

FrameSeries::FrameSeries(ZrgCommand command, Bytes data, Millis patience, Continues continues)
    : command_(command.command),
      patience_(patience),
      continues_(continues),
      limit_(cardholderWait()),
      reply_(exchangeZrg(command, data)) {}

void FrameSeries::next() {
  const Millis wait = std::min(patience_, remaining());
  if (wait <= 0ms) return cutShort();

  const Received received = readZrgFrame(wait, command_ << 8 | kDropNotices | kFurtherFrame);
  logFrameRead(received.bytes);
  const bool isSilence = received.outcome == Received::Outcome::kNothing;
  // Silence ends a series only after the whole patience: a reader may still be on its way.
  if (isSilence && received.bytes.empty() && wait < patience_) return cutShort();
  const bool brokeOff = isSilence && !received.bytes.empty();
  reply_ = {received.failed() || brokeOff ? kFailed : kOk, received.bytes};
}

void FrameSeries::cutShort() {
  NVK_LOG("The reader's reply went on for too long\n");
  reply_ = {kFailed};
}

void FrameSeries::skipRest() {
  limit_ = std::min(limit_, age_.elapsed() + kMostSkipped);
  while (failure() == kOk && continues_(frame())) next();
}

}  // namespace nvk
