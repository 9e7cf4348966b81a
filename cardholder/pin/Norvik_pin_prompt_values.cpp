// The values that authenticate the prompts of the RK pads. prompt_values.cmake writes their table.

#include "norvik/pin.h"
#include "support/bytes.h"

using namespace nvk;

namespace {

constexpr int kMessageTypes = 4;
constexpr int kMessageIds = 90;
constexpr size_t kDigits = 512;

constexpr char kPromptValues[][kDigits + 1] = {
#include "prompt_values.inc"
};
static_assert(lengthOf(kPromptValues) == kMessageTypes * kMessageIds);

}  // namespace

const char* pin_getSecureMessage(int messageId, int messageType) {
  if (!inRange(messageType, 0, kMessageTypes - 1) || !inRange(messageId, 1, kMessageIds)) return "";
  return kPromptValues[messageType * kMessageIds + messageId - 1];
}
