#include "tests/harness/sdk_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using Admin = SdkTest;

TEST_F(Admin, IdentifiesAReaderAndStoresAFileOnIt) {
  connect(NVK_DEVICE_VAQ2).on("29-00", {ok(ascii("TZ7190 FW v1.01"))});
  char model[64] = "";
  EXPECT_EQ(config_getModelNumber(model), 0);
  EXPECT_STREQ(model, "TZ7190");

  const In file{"C0FFEE00"};
  EXPECT_EQ(device_transferFile("a", 1, file.data(), file.length()), 0);
  EXPECT_EQ(sent(), (Texts{"29-00", "83-24 610034003300C0FFEE00"}));
}

TEST_F(Admin, ScansAQrCodeOnAReaderThatHasACamera) {
  connect(NVK_DEVICE_VAQ2).on("29-00", {ok(ascii("TZ7190 FW v1.01"))});
  reader().on("61-41", {ok(), ok(ascii("pay:42")).after(50ms)});
  ASSERT_EQ(device_setCurrentDevice(NVK_DEVICE_VAQ2), 1);
  device_registerCameraCallBk(record<CameraData>);

  ASSERT_EQ(device_startQRCodeScan(30), 0);
  const auto [event, scan] = deliveries<CameraData>().next();
  EXPECT_EQ(event, CAMERA_EVENT_DATA);
  EXPECT_EQ(hex(scan->data, scan->dataLen), ascii("pay:42"));
}

/// A stop that a callback calls during a read cannot reach the reader, which scans on: it is
/// refused before the scan takes it for its end, and the scan's result still comes.
TEST_F(Admin, AStopRefusedInACallbackDuringAReadLeavesTheScanRunning) {
  const std::pair<int (*)(), int (*)(int)> cases[] = {
      {device_stopQRCodeScan, device_startQRCodeScan},
      {device_stopTakingPhoto, device_startTakingPhoto}};
  for (const auto& [stop, start] : cases) {
    connect(NVK_DEVICE_VAQ2).on("29-00", {ok(ascii("TZ7190 FW v1.01"))});
    ASSERT_EQ(device_setCurrentDevice(NVK_DEVICE_VAQ2), 1);
    device_registerCameraCallBk(record<CameraData>);
    static int (*stopping)();
    stopping = stop;
    device_registerCardStatusFrontSwitchCallBk([](uint8_t) { events<int>().push(stopping()); });
    const Replies scanning{ok(), zrg(0xF2, 0x00, "01").after(50ms),
                           ok(ascii("pay:42")).after(300ms)};
    reader().on("61-41", scanning);
    reader().on("61-43", scanning);
    ASSERT_EQ(start(30), 0);
    EXPECT_EQ(events<int>().poll(5s), 10);
    const auto result = deliveries<CameraData>().poll(5s);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->event, CAMERA_EVENT_DATA);
    EXPECT_EQ(hex(result->record->data, result->record->dataLen), ascii("pay:42"));
    device_registerCardStatusFrontSwitchCallBk(nullptr);
    const Texts requests = sent();
    EXPECT_EQ(std::ranges::count_if(requests,
                                    [](const std::string& request) {
                                      return request.starts_with("61-42") ||
                                             request.starts_with("61-44");
                                    }),
              0);
  }
}

TEST_F(Admin, AnApplicationNameIsWhatComesBeforeItsFirstNul) {
  connect(NVK_DEVICE_VAQ2);
  EXPECT_EQ(device_rrcInstallApp("A\0z", 3), 5);
  EXPECT_EQ(device_rrcRunApp("A\0z", 3), 5);
  EXPECT_EQ(device_rrcUninstallApp("A\0z", 3), 5);
  EXPECT_EQ(device_rrcInstallApp("Ab\0z", 4), 0);
  EXPECT_EQ(sent(), Texts{"64-29 416200"});

  // Without a name, the name field is empty: the NUL that ends it comes first.
  writeFile("app.zip", "PK");
  EXPECT_EQ(device_rrcDownloadApp("app.zip", 7, "", 0), 0);
  EXPECT_EQ(device_rrcDownloadApp("app.zip", 7, nullptr, 0), 0);
  const std::string unnamed = "64-2B 00" + ascii("2") + "00" + ascii("3") + "00" + ascii("PK");
  EXPECT_EQ(sent(), (Texts{unnamed, unnamed}));
}

TEST_F(Admin, ANameOrPathIsWhatComesBeforeItsFirstNulAndItsLimitsCountThat) {
  const auto padded = [](std::string_view text, size_t length) {
    std::string name{text};
    name.resize(length, '\0');
    return name;
  };
  connect(NVK_DEVICE_VAQ2);
  writeFile("ab", "PK");
  const std::string shortPath = padded("ab", 6);
  EXPECT_EQ(device_rrcDownloadApp(shortPath.data(), 6, "App", 3), 5);
  EXPECT_EQ(sent(), Texts{});

  const In file{"C0FFEE00"};
  const std::string fileName = padded("a.txt", 146);
  EXPECT_EQ(device_transferFile(fileName.data(), 146, file.data(), file.length()), 0);
  EXPECT_EQ(sent(), Texts{"83-24 " + ascii("a.txt") + "00" + ascii("4") + "00" + ascii("3") + "00" +
                          "C0FFEE00"});

  const std::string dumpName = padded("dump.txt", 129);
  EXPECT_EQ(device_setCoreDumpLogFile(dumpName.data(), 129), 0);
  char stored[100] = "";
  EXPECT_EQ(getCoreDumpLogFile(stored, sizeof stored), 0);
  EXPECT_STREQ(stored, "dump.txt");

  reader().on("4C-48", {ok(ascii("boot"))});
  const std::string logName = padded("reader.log", 200);
  EXPECT_EQ(device_outputLog(logName.data(), 200), 0);
  EXPECT_EQ(contentOf("reader.log"), "boot");
  sent();

  int screen = 0;
  EXPECT_EQ(lcd_createScreen("\0ab", 3, &screen), 5);
  EXPECT_EQ(sent(), Texts{});
}

TEST_F(Admin, AReaderThatNeverEndsAListingHoldsNoTill) {
  device_setSDKWaitTime(3);
  const std::string piece = ascii("7") + "00" + ascii("2") + "00" + ascii("ab");
  // At the wait time with 10; or at once with 146, when the listing stops fitting.
  const std::tuple<int, int, Millis> cases[] = {{4096, 10, 5s}, {8, 146, 3s}};
  for (const auto& [capacity, result, most] : cases) {
    connect(NVK_DEVICE_VAQ2).on("83-22", Replies(400, status(0x63, piece).after(20ms)));
    std::vector<char> listing(capacity);
    int length = capacity;
    const Millis took = durationOf(
        [&] { EXPECT_EQ(device_listDirectory("d", 1, 0, 0, listing.data(), &length), result); });
    EXPECT_LT(took, most) << capacity;
  }
}

}  // namespace
}  // namespace nvk::test
