// The DUKPT key settings by which a UXA reader protects chip data.

#include "link/exchange.h"
#include "link/gate.h"
#include "norvik/icc.h"
#include "support/hex.h"

using namespace nvk;

namespace {

/// Where a reader keeps a setting, and the highest value that it takes.
struct Setting {
  uint8_t task;
  uint8_t id;
  uint8_t highest = 1;
};

struct KeySettings {
  Setting type;
  Setting format;
};

constexpr uint8_t kChipTask = 0x72;
constexpr uint8_t kGeneralTask = 0x78;
constexpr auto kGetOneSetting = "52 01"_hex;
constexpr auto kSetOneSetting = "53 01"_hex;
constexpr size_t kSettingReplySize = 6;

constexpr KeySettings settingsOf(int readerType) {
  if (kTessolyHid.has(readerType)) return {{kGeneralTask, 0x02}, {kGeneralTask, 0x03, 2}};
  if ((kHalvard | kRkPads).has(readerType)) return {{kGeneralTask, 0x02}, {kGeneralTask, 0x03}};
  return {{kChipTask, 0x01}, {kChipTask, 0x02}};
}

Gate settingGate(bool goodArguments = true) {
  return uxaCodesGate(goodArguments).serves(kUxaReaders).excludes(kTessolyKb, kOk);
}

int getSetting(Setting KeySettings::*which, uint8_t* value) {
  const Gate gate = settingGate(value != nullptr);
  if (gate.refused()) return gate.code();

  const Setting setting = settingsOf(gate.readerType()).*which;
  const UxaReply reply = sendUxa(Payload{}.u8(setting.task).bytes(kGetOneSetting).u8(setting.id));
  if (const int failure = reply.acknowledgement()) return failure;
  if (reply.size() != kSettingReplySize) return kInvalidResponse;
  *value = reply.data().back();
  return kOk;
}

int setSetting(Setting KeySettings::*which, uint8_t value) {
  const Gate gate = settingGate();
  if (gate.refused()) return gate.code();

  const Setting setting = settingsOf(gate.readerType()).*which;
  if (value > setting.highest) return kBadArgument.uxa;
  return exchangeUxaForAck(
      Payload{}.u8(setting.task).bytes(kSetOneSetting).u8(setting.id).u8(sizeof value).u8(value));
}

}  // namespace

int icc_getKeyTypeForICCDUKPT(uint8_t* type) { return getSetting(&KeySettings::type, type); }

int icc_setKeyTypeForICCDUKPT(uint8_t type) { return setSetting(&KeySettings::type, type); }

int icc_getKeyFormatForICCDUKPT(uint8_t* format) {
  return getSetting(&KeySettings::format, format);
}

int icc_setKeyFormatForICCDUKPT(uint8_t format) { return setSetting(&KeySettings::format, format); }
