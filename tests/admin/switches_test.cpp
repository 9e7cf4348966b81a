#include "tests/harness/command_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using Switches = CommandTest;

TEST_F(Switches, SettersSendTheirBytes) {
  expectCommands({
      {{1}, CALL(config_setLEDController(0, 1)), "7853011108 0100 000000000000"},
      {{3}, CALL(config_setLEDController(1, 0)), "7853011108 0001 000000000000"},
      {{1}, CALL(config_setBeeperController(0)), "7853011204 01000000"},
      {{5}, CALL(config_setBeeperController(1)), "7853011204 00000000"},
      {{1}, CALL(config_setEncryptionControl(1, 0)), "7853010702 0100"},
      {{1}, CALL(config_setEncryptionControl(0, 1)), "7853010702 0200"},
  });
}

TEST_F(Switches, GettersDecodeTheValue) {
  use(1).on("78520111", {ack("78011108 0005 000000000000")});
  reader().on("78520112", {ack("78011204 00000000")});
  reader().on("78520107", {ack("78010702 FE00")});
  int swipe = -1;
  int chip = -1;
  EXPECT_EQ(config_getLEDController(&swipe, &chip), 0);
  EXPECT_EQ(std::pair(swipe, chip), std::pair(1, 0));
  EXPECT_EQ(config_getEncryptionControl(&swipe, &chip), 0);
  EXPECT_EQ(std::pair(swipe, chip), std::pair(0, 1));
  EXPECT_EQ(config_getBeeperController(&swipe), 0);
  EXPECT_EQ(swipe, 1);

  // A reply without the value must not read as "not encrypted".
  reader().once("", {ack("78010702")});
  EXPECT_EQ(config_getEncryptionControl(&swipe, &chip), 2);
  EXPECT_EQ(std::pair(swipe, chip), std::pair(1, 1));
}

TEST_F(Switches, ChecksComeInTheirOrder) {
  int value = 0;
  expectServices({{CALL(config_setBeeperController(1)), 1, {1, 3, 5}, kCannotProcess},
                  {CALL(config_getBeeperController(&value)), 1, {1, 3, 5}, kCannotProcess}});
  expectRefusals(23, 4, {CALL(config_getLEDController(&value, nullptr))});

  const FlagScope swipe{isMSRBusy};
  expectRefusals(23, 4,
                 {CALL(config_setLEDController(0, 2)), CALL(config_setEncryptionControl(-1, 0))});
  expectRefusals(23, 5,
                 {CALL(config_setBeeperController(1)), CALL(config_getBeeperController(nullptr))});
}

TEST_F(Switches, CommandTimeoutHoldsAtOnceAndForLaterReaders) {
  EXPECT_EQ(config_setCmdTimeOutDuration(100), 147);
  use(17).on("", {ok().after(2s)});
  EXPECT_EQ(device_pingDevice(), 0);

  EXPECT_EQ(config_setCmdTimeOutDuration(1000), 0);
  EXPECT_EQ(device_pingDevice(), 10);
  use(23).on("", {ok().after(2s)});
  EXPECT_EQ(device_pingDevice(), 10);
}

}  // namespace
}  // namespace nvk::test
