#include "emv/chip_light.h"

#include "emv/cardholder_request.h"
#include "link/round_trip.h"
#include "norvik/admin.h"
#include "norvik/icc.h"

namespace nvk::emv {
namespace {

constexpr int kLightForSeatedCard = 1;
constexpr int kLightForEmptySlot = 2;
constexpr int kBlinkIntervalMs = 500;

constexpr auto kProcessingPrompt = "81 1A"_hex;
constexpr auto kBlinkChipLight = "72 46 20 01 01F4"_hex;

constexpr Millis kWaitBehindNak = 100ms;

Bytes dataOf(const Received& received) { return uxaData(received.bytes).value_or(Bytes{}); }

bool isBareAck(const Received& received) {
  return std::ranges::equal(dataOf(received), std::array{kAck});
}

/// Reads up to the light's reply. The reader does not wait for a slow callback, so further prompts
/// and even the result can lie before it.
Payload framesBeforeReply() {
  const Millis timeout{defaultTimeout.load()};
  Payload frames;
  const auto keep = [&](const Received& met) { frames.le16(met.bytes.size()).bytes(met.bytes); };

  for (const Deadline deadline{timeout}; !deadline.passed();) {
    const Received met = readUxaFrame(timeout);
    if (met.bytes.empty() || isBareAck(met)) break;
    if (byteAt(dataOf(met), 0) == kNak) {
      // It is the transaction's only if the light's own reply follows.
      const Received following = readUxaFrame(kWaitBehindNak);
      keep(isBareAck(following) ? met : following);
      break;
    }
    keep(met);
  }
  return frames;
}

}  // namespace

void lightChipSlot() {
  emv_clearBuffer();
  uint8_t status = 0;
  icc_getICCReaderStatus(&status);
  const bool isSeated = (status & ICC_STATUS_SEATED) != 0;
  device_controlLED_ICC(isSeated ? kLightForSeatedCard : kLightForEmptySlot, kBlinkIntervalMs);
}

Payload blinkAtFirstPrompt(const EMVCallbackRecord& request) {
  if (!currentReaderIs(kTessolyHid) || !isMenu(request) ||
      !startsWith(request.message, kProcessingPrompt) || !firstEMVProcessing.exchange(false)) {
    return {};
  }
  // Not an exchange: the running transaction would refuse that.
  const LinkLock lock;
  ReplyBytes unused;
  const bool isSent = roundTrip(uxaFrame(kBlinkChipLight), unused, {ReplyForm::kNone}) > 0;
  return isSent ? framesBeforeReply() : Payload{};
}

}  // namespace nvk::emv
