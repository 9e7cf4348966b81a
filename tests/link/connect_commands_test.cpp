#include "tests/harness/reader_test.h"

namespace nvk::test {
namespace {

using namespace sim;

class Selecting : public ReaderTest {
 protected:
  Texts select() {
    EXPECT_EQ(device_setCurrentDevice(device_getCurrentDeviceType()), 1);
    return sent();
  }
};

TEST_F(Selecting, EachFamilyGetsItsCommands) {
  setenv("TZ", "UTC", 1);
  const Texts tessoly{"725301110131", "785301120400000000"};
  const Texts tz2140{"2C-01 00", "01-05 1505", "25-03 20261219", "25-01 1132", "03-02"};
  const std::map<int, Texts> expected{
      {1, tessoly},
      {2, {tessoly[0]}},
      {3, tessoly},
      {5, tessoly},
      {7, {tessoly[0]}},
      {11, {"2C-01 00"}},
      {12, tz2140},
      {13, {"2C-01 00", "03-02"}},
      {14, {"2C-01 00", "03-02"}},
      {15, {"2C-01 00", "25-03 20261219", "25-01 1132", "03-02"}},
      {17, tz2140},
      {18, {"2C-01 00"}},
      {19, tz2140},
      {20, {"2C-01 00", "60-04"}},
      {23, {"29-00", "63-02 00", "2C-01 00", "03-02", "01-05"}},
  };
  for (const int type : usbReaderTypes()) {
    setWallClock(std::chrono::sys_days{std::chrono::December / 19 / 2026} + 11h + 32min);
    connect(type);
    EXPECT_EQ(sent(), Texts{}) << "opening the link sends nothing";
    EXPECT_EQ(select(), expected.contains(type) ? expected.at(type) : Texts{}) << type;
    expectIdle();
  }
}

TEST_F(Selecting, TheTerminalDataSayWhichModesAreOn) {
  const struct {
    int type;
    const char* items;
    bool burst;
    bool autoPoll;
    bool thread;
  } cases[] = {
      {13, "9F1A020840", true, false, false},
      {13, "FFF70100 DF891B0100", false, true, true},
      {13, "DFEE7E0100 DFED180101", false, false, false},
      {14, "DFED180100", true, true, false},
      {21, "", true, true, true},
  };
  for (const auto& [type, items, burst, autoPoll, thread] : cases) {
    connect(type).on("03-02", {ok(items)});
    select();
    EXPECT_EQ((std::array<bool, 3>{BurstModeOn, AutoPollOn, isThreadRunnning}),
              (std::array{burst, autoPoll, thread}))
        << items;
  }
}

TEST_F(Selecting, AVaq2ReadersVersionNamesItsModel) {
  for (const auto& [version, tz7190, tz2150] : {std::tuple{"TZ7190 FW v1 (TZ2150)", true, false},
                                                {"TZ7180 with TZ2160", false, false},
                                                {"FW TZ2160 v1", false, true}}) {
    connect(NVK_DEVICE_VAQ2).on("29-00", {ok(ascii(version))});
    reader().once("29-00", {status(0x0A)});
    reader().on("01-05", {ok("08 00")});
    select();
    EXPECT_EQ((std::array<bool, 4>{isTZ7190, isTZ2150, extLCDMessage, isThreadRunnning}),
              (std::array{tz7190, tz2150, true, true}))
        << version;
  }
}

TEST_F(Selecting, AVaq2ReaderThatStillWaitsForACardIsCancelled) {
  connect(NVK_DEVICE_VAQ2).on("2C-01", {status(0x0B)});
  EXPECT_EQ(select(), (Texts{"29-00", "63-02 00", "2C-01 00", "05-01 01", "03-02", "01-05"}));
}

TEST_F(Selecting, AReaderInItsLoaderIsLeftAlone) {
  connect(NVK_DEVICE_VAQ2).on("29-00", {ok(ascii("Bootloader v1"))});
  EXPECT_EQ(select(), Texts{"29-00"});
  EXPECT_TRUE(fwInitialized && isTZ7190);
  expectIdle();

  fwDeviceType = NVK_DEVICE_VAQ2;
  EXPECT_EQ(select(), Texts{});
}

}  // namespace
}  // namespace nvk::test
