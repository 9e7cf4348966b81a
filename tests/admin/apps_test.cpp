#include <filesystem>

#include "tests/admin/file_packets.h"
#include "tests/harness/command_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using Apps = CommandTest;

int download() { return device_rrcDownloadApp("app.zip", 7, "pay", 3); }

TEST_F(Apps, PackagesCrossInBlocks) {
  const std::pair<size_t, const char*> cases[] = {
      {999, "3"}, {1000, "3"}, {1500, "21"}, {2000, "21"}, {2500, "201"}};
  use(23);
  for (const auto& [size, flags] : cases) {
    writeFile("app.zip", sampleFile(size));
    EXPECT_EQ(download(), 0);
    EXPECT_EQ(sent(), packetsOf("64-2B", "pay", sampleFile(size), 1000, flags)) << size;
  }

  // A name length of 0 sends an empty name, whatever the pointer.
  for (const char* const unnamed : {static_cast<const char*>(nullptr), "", "pay"}) {
    reader().once("", {ok()});
    reader().once("", {status(0x0A)});
    EXPECT_EQ(device_rrcDownloadApp("app.zip", 7, unnamed, 0), 0x0A);
    EXPECT_EQ(sent(), packetsOf("64-2B", "", sampleFile(2500), 1000, "20"));
  }
}

TEST_F(Apps, WaitGrowsWithThePackageButNeverShrinks) {
  use(23).on("64-29", {ok().after(2900ms)});
  EXPECT_EQ(device_rrcInstallApp("pay", 3), 0);

  // 65,013 bytes make 5,001 ms.
  writeFile("app.zip", sampleFile(65'013));
  reader().on("64-2B" + field("pay") + field("65013") + field("1"), {ok().after(4900ms)});
  EXPECT_EQ(download(), 0);
  reader().once("64-2A", {ok().after(4900ms)});
  EXPECT_EQ(device_rrcRunApp("pay", 3), 0);
  reader().once("64-2A", {ok().after(5100ms)});
  EXPECT_EQ(device_rrcRunApp("pay", 3), 10);
  expectIdle();
}

TEST_F(Apps, UnusablePackagesSendNothing) {
  const Call call = CALL(download());
  EXPECT_EQ(printedBy([&] { expectRefusals(23, 10, {call}); }), "Could not open file app.zip\n");
  writeFile("app.zip", "");
  expectRefusals(23, 10, {call});
  std::filesystem::resize_file("app.zip", 16'777'217);
  expectRefusals(23, 10, {call, CALL(device_rrcDownloadApp("././", 4, "pay", 3))});
}

TEST_F(Apps, CommandsAndTheirChecks) {
  writeFile("app.zip", "x");
  const std::string longest(128, 'p'), tooLong(129, 'p');
  expectServices({{CALL(download()), 147, {23}, 2},
                  {CALL(device_rrcRunApp("pay", 3)), 147, {23}, 2},
                  {CALL(device_rrcConnect()), 147, {23}, 2}});
  expectCommands(
      {{{23}, CALL(device_rrcInstallApp("payment", 3)), "64-29 70617900"},
       {{23}, CALL(device_rrcRunApp("pay", 4)), "64-2A 70617900"},
       {{23}, CALL(device_rrcUninstallApp("pay", 3)), "64-2C 70617900"},
       {{23}, CALL(device_rrcRunApp("pa", 2)), "64-2A 706100"},
       {{23}, CALL(device_rrcUninstallApp(longest.c_str(), 128)), "64-2C " + ascii(longest) + "00"},
       {{23}, CALL(device_rrcConnect()), "64-20"},
       {{23}, CALL(device_rrcDisconnect()), "64-21"}});
  expectRefusals(23, 5,
                 {CALL(device_rrcInstallApp("p", 1)), CALL(device_rrcRunApp(tooLong.c_str(), 129)),
                  CALL(device_rrcUninstallApp(tooLong.c_str(), 129)),
                  CALL(device_rrcDownloadApp("a.z", 3, "pay", 3)),
                  CALL(device_rrcDownloadApp("app.zip", 7, nullptr, 3))});
  // A name that ends before its second character would be sent shorter than a name can be.
  for (const char* const cut : {"\0ay", "A\0z"}) {
    expectRefusals(
        23, 5,
        {CALL(device_rrcInstallApp(cut, 3)), CALL(device_rrcRunApp(cut, 3)),
         CALL(device_rrcUninstallApp(cut, 3)), CALL(device_rrcDownloadApp("app.zip", 7, cut, 3))});
  }
}

}  // namespace
}  // namespace nvk::test
