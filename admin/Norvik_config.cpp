// The switches of the Tessoly HID readers.

#include "link/command_gates.h"
#include "link/exchange.h"
#include "norvik/config.h"
#include "support/hex.h"

using namespace nvk;

namespace {

constexpr auto kWriteSetting = "78 53 01"_hex;
constexpr auto kReadSetting = "78 52 01"_hex;
constexpr size_t kValueOffset = 5;

struct ReaderSetting {
  uint8_t number;
  size_t width;  ///< Of its value, which zeros fill up.
  size_t used;
};
constexpr ReaderSetting kLedControl{0x11, 8, 2};
constexpr ReaderSetting kBeeperControl{0x12, 4, 1};
constexpr ReaderSetting kEncryptionControl{0x07, 2, 1};

constexpr uint8_t kSwipeEncrypted = 0x01;
constexpr uint8_t kChipEncrypted = 0x02;

/// The reader has 1 for "driven by the host" where the interface has 1 for "by the firmware".
constexpr uint8_t inverted(int choice) { return choice == 0 ? 1 : 0; }

int writeSetting(ReaderSetting which, bool goodArguments, std::array<uint8_t, 2> value) {
  const Gate gate = uxaCodesGate(goodArguments).serves(kTessolyHid);
  if (gate.refused()) return gate.code();

  Payload command{kWriteSetting};
  command.u8(which.number).u8(which.width).bytes(value).zeros(which.width - value.size());
  return exchangeUxaForAck(command);
}

/// Hands the bytes in use to `report` when they all came.
int readSetting(ReaderSetting which, bool goodArguments, auto report) {
  const Gate gate = uxaCommandGate()
                        .noCardRead(kSwipeBusy.uxa)
                        .arguments(goodArguments, kBadArgument.uxa)
                        .serves(kTessolyHid);
  if (gate.refused()) return gate.code();

  const UxaReply reply = sendUxa(Payload{kReadSetting}.u8(which.number));
  if (const int failure = reply.acknowledgement()) return failure;
  const Bytes value = Cursor{reply.bytes}.skip(kValueOffset).take(which.used);
  if (value.empty()) return kInvalidResponse;
  report(value);
  return kOk;
}

}  // namespace

int config_setLEDController(int swipeLed, int chipLed) {
  return writeSetting(kLedControl, isSwitch(swipeLed) && isSwitch(chipLed),
                      {inverted(swipeLed), inverted(chipLed)});
}

int config_getLEDController(int* swipeLed, int* chipLed) {
  return readSetting(kLedControl, swipeLed != nullptr && chipLed != nullptr, [&](Bytes value) {
    *swipeLed = inverted(value[0]);
    *chipLed = inverted(value[1]);
  });
}

int config_setBeeperController(int beeper) {
  return writeSetting(kBeeperControl, isSwitch(beeper), {inverted(beeper)});
}

int config_getBeeperController(int* beeper) {
  return readSetting(kBeeperControl, beeper != nullptr,
                     [&](Bytes value) { *beeper = inverted(value[0]); });
}

int config_setEncryptionControl(int swipe, int chip) {
  const uint8_t bits = (swipe != 0 ? kSwipeEncrypted : 0) | (chip != 0 ? kChipEncrypted : 0);
  return writeSetting(kEncryptionControl, isSwitch(swipe) && isSwitch(chip), {bits});
}

int config_getEncryptionControl(int* swipe, int* chip) {
  return readSetting(kEncryptionControl, swipe != nullptr && chip != nullptr, [&](Bytes value) {
    *swipe = (value[0] & kSwipeEncrypted) != 0;
    *chip = (value[0] & kChipEncrypted) != 0;
  });
}
