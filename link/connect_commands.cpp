#include "link/connect_commands.h"

#include "NorvikSDK.h"
#include "link/exchange.h"
#include "link/flags.h"
#include "support/calendar.h"
#include "support/hex.h"
#include "support/text.h"

namespace nvk {
namespace {

constexpr ZrgCommand kDisplaySource{0x01, 0x05};
constexpr ZrgCommand kCancel{0x05, 0x01};
constexpr ZrgCommand kSetTime{0x25, 0x01};
constexpr ZrgCommand kSetDate{0x25, 0x03};

constexpr auto kTz2140DisplaySource = "15 05"_hex;
constexpr uint8_t kExternalDisplayBit = 0x08;
constexpr auto kSilently = "01"_hex;
constexpr Millis kDrainWait = 1000ms;

// Items of the terminal data, each under its newer and its older tag.
constexpr auto kBurstOff = "DFEE7E 01 00"_hex;
constexpr auto kOlderBurstOff = "FFF7 01 00"_hex;
constexpr auto kAutoPollOn = "DFED18 01 00"_hex;
constexpr auto kOlderAutoPollOn = "DF891B 01 00"_hex;

constexpr ReaderSet kPreparedZrgReaders =
    kZrgReaders - kSolvi - NVK_DEVICE_BRAMWAY_III_RS232 - NVK_DEVICE_BRAMWAY_III_S_RS232;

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

/// Asks a second time when the first fails.
std::optional<std::string> firmwareVersion() {
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::array<char, 128> text{};
    if (device_getFirmwareVersion(text.data()) == kOk) return std::string{fieldText(text)};
  }
  return std::nullopt;
}

void learnBurstAndPollModes(int type) {
  std::array<uint8_t, 2048> room;
  int length = lengthOf(room);
  const auto retrieve = kTz9120.has(type) ? emv_retrieveTerminalData : ctls_retrieveTerminalData;
  if (retrieve(room.data(), &length) != kOk || length == 0) return;

  const Bytes items = bytes(room.data(), length);
  BurstModeOn = !contains(items, kBurstOff) && !contains(items, kOlderBurstOff);
  AutoPollOn = contains(items, kAutoPollOn) || contains(items, kOlderAutoPollOn);
  if (AutoPollOn && type != NVK_DEVICE_BRAMWAY_III_S) startAutoPollThread();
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

/// Notes whether the reader runs its loader, and returns that.
bool learnOfLoader(std::string_view version, std::string_view productName) {
  const bool saysSo = contains(version, "Bootloader");
  const bool isListedSo = contains(productName, "FW_UPDATE");
  fwInitialized = saysSo || isListedSo;
  if (fwInitialized) isTZ7190 = !isListedSo;
  return fwInitialized;
}

void learnModel(std::string_view version) {
  isTZ7190 = version.starts_with("TZ7190");
  isTZ2150 = !isTZ7190 && !version.starts_with("TZ7180") &&
             (contains(version, "TZ2150") || contains(version, "TZ2160"));
}

void prepareVaq2(const DeviceEntry& reader) {
  FlagScope shortWaits{set1secTimeout};
  const std::optional<std::string> version = firmwareVersion();
  if (learnOfLoader(version.value_or(""), fieldText(reader.name))) return;

  readZrgFrame(kDrainWait, kDeliverNotices, kShortReply);
  device_enableRK9PassThrough(0);
  // The reader refuses while it is still waiting for a card.
  if (device_passthroughOffICC() == kNotAllowed.zrg) send(kCancel, kSilently);
  shortWaits.end();

  learnBurstAndPollModes(reader.type);
  learnDisplaySource();
  if (!version) return;
  learnModel(*version);
  startAutoPollThread();
}

void prepareOtherZrgReader(int type) {
  FlagScope shortWaits{set1secTimeout};
  device_passthroughOffICC();
  if (kTz2140.has(type)) send(kDisplaySource, kTz2140DisplaySource);
  if ((kTz2140 | kQuibb).has(type)) setReaderClock();
  shortWaits.end();

  if (!kDulvexIV.has(type)) learnBurstAndPollModes(type);
}

}  // namespace

void runConnectCommands(const DeviceEntry& reader) {
  const int type = reader.type;
  if ((kTessoly | NVK_DEVICE_TINDRAL_II).has(type)) icc_enable(0);
  if (kTessoly.has(type)) config_setBeeperController(1);

  if (type == NVK_DEVICE_GRAVIK2_HID) {
    BurstModeOn = AutoPollOn = true;
    startAutoPollThread();
  }

  const bool isBeingUpdated = fwInitialized && fwDeviceType == type;
  if (!kPreparedZrgReaders.has(type) || isBeingUpdated) return;
  if (kVaq2.has(type)) {
    prepareVaq2(reader);
  } else {
    prepareOtherZrgReader(type);
  }
}

int setReaderClock() {
  const std::tm time = localTime();
  send(kSetDate, packed(formatTime("%Y%m%d", time)));
  return send(kSetTime, packed(formatTime("%H%M", time)));
}

}  // namespace nvk
