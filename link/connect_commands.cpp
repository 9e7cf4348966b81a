#include "link/connect_commands.h"

#include "link/exchange.h"
#include "link/flags.h"
#include "support/calendar.h"
#include "support/hex.h"

namespace nvk {
namespace {

constexpr ZrgCommand kDisplaySource{0x01, 0x05};
constexpr ZrgCommand kSetTime{0x25, 0x01};
constexpr ZrgCommand kSetDate{0x25, 0x03};

constexpr auto kTz2140DisplaySource = "15 05"_hex;
constexpr uint8_t kExternalDisplayBit = 0x08;
constexpr Millis kDrainWait = 1000ms;

int send(ZrgCommand command, Bytes data) {
  std::array<uint8_t, kShortReply> reply;
  int length = lengthOf(reply);
  return device_SendDataCommandVAQ(command.command, command.sub, data.data(), lengthOf(data),
                                   reply.data(), &length);
}

/// The digits of a time as packed decimal.
std::vector<uint8_t> packed(const std::string& digits) {
  return fromHex(digits).value_or(std::vector<uint8_t>{});
}

void learnDisplaySource() {
  std::array<uint8_t, 2> source{};
  int length = lengthOf(source);
  const int code = device_SendDataCommandVAQ(kDisplaySource.command, kDisplaySource.sub, nullptr, 0,
                                             source.data(), &length);
  if (code == kOk && length == lengthOf(source)) {
    extLCDMessage = (source[0] & kExternalDisplayBit) != 0;
  }
}

}  // namespace

void runConnectCommands(const DeviceEntry& reader) {
  if (reader.type == NVK_DEVICE_GRAVIK2_HID) BurstModeOn = AutoPollOn = true;
  if (fwInitialized && fwDeviceType == reader.type) return;
  {
    const FlagScope shortWaits{set1secTimeout};
    if (kVaq2.has(reader.type)) readZrgFrame(kDrainWait, kDeliverNotices, kShortReply);
    if (kTz2140.has(reader.type)) send(kDisplaySource, kTz2140DisplaySource);
    if ((kTz2140 | kQuibb).has(reader.type)) setReaderClock();
  }
  if (kVaq2.has(reader.type)) learnDisplaySource();
}

int setReaderClock() {
  const std::tm time = localTime();
  send(kSetDate, packed(formatTime("%Y%m%d", time)));
  return send(kSetTime, packed(formatTime("%H%M", time)));
}

}  // namespace nvk
