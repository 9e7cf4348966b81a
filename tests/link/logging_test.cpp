#include <filesystem>

#include "tests/harness/reader_test.h"

namespace nvk::test {
namespace {

class Logging : public ReaderTest {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    setWallClock(std::chrono::sys_days{std::chrono::December / 19 / 2026} + 11h + 32min + 7ms);
  }

  static constexpr const char* kFile = "NVK_Log_2026_12_19_11_32_00.txt";
  const In data_{"0A 41 C8"};
};

TEST_F(Logging, FramesGoToAPrivateFileAndMessagesNever) {
  connect(NVK_DEVICE_TESSOLY_HID);
  NVK_EnableLogging(NVK_LOG_FRAMES, NVK_LOG_TO_FILE);
  EXPECT_EQ(printedBy([&] {
              NVK_LOG_MESSAGE(16, "Label", 3, data_.data(), 1, "a.c", 7, "f");
              DoCMD_str_noback("0102");
            }),
            "");
  NVK_DisableLogging();
  DoCMD_str_noback("0303");

  const std::string log = contentOf(kFile);
  EXPECT_TRUE(
      log.starts_with("2026-12-19 11:32:00:007 a.c -> f (7):\nLabel Read 3 bytes: { 0A 41 C8 }\n"));
  EXPECT_NE(log.find("):\n Send 8 bytes: { 02 02 00 01 02 03 03 03 }\n"), std::string::npos);
  EXPECT_TRUE(log.ends_with("):\n Read 7 bytes: { 02 01 00 06 06 06 03 }\n")) << log;
  EXPECT_EQ(modeOf(kFile), 0600U);
}

TEST_F(Logging, MessagesGoToTheConsoleAndDumpsWhereTheyAreSent) {
  const auto both = [&] {
    NVK_LOG_MESSAGE(2, "%d%%\n", 0, nullptr, 0, "a.c", 7, nullptr, 42);
    NVK_LOG_MESSAGE(2, nullptr, 3, data_.data(), 1, nullptr, 0, nullptr);
  };
  EXPECT_EQ(printedBy(both), "");
  NVK_EnableLogging(NVK_LOG_TEXT, NVK_LOG_TO_CONSOLE);
  EXPECT_EQ(printedBy(both), "a.c ->  (7):\n42%\nData 3 bytes: { 0A 41 C8 }\n");
  NVK_EnableLogging(NVK_LOG_TEXT, NVK_LOG_TO_FILE);
  EXPECT_EQ(printedBy(both), "a.c ->  (7):\n42%\n");
  EXPECT_EQ(contentOf(kFile), "Data 3 bytes: { 0A 41 C8 }\n");
}

TEST_F(Logging, TheFileIsNeverWrittenThroughALinkOrIntoAPipe) {
  writeFile("victim", "untouched");
  std::filesystem::create_symlink("victim", kFile);
  NVK_EnableLogging(NVK_LOG_TEXT, NVK_LOG_TO_FILE);
  EXPECT_NE(printedBy([&] { logBytes(data_.data(), 3); }), "");
  EXPECT_EQ(contentOf("victim"), "untouched");

  std::filesystem::remove(kFile);
  const HeldFifo fifo{kFile};
  NVK_EnableLogging(NVK_LOG_TEXT, NVK_LOG_TO_FILE);
  EXPECT_NE(printedBy([&] { logBytes(data_.data(), 3); }), "");
  EXPECT_EQ(fifo.written(), "");
}

TEST_F(Logging, ProgressPrintsHaveSwitchesOfTheirOwn) {
  const auto prints = [&] {
    DoPrintF("%s ", "one");
    DoPrintF4hex("[%s]", data_.data(), 3);
    DoPrintF4hex("[%s]", data_.data(), 0);
  };
  EXPECT_EQ(printedBy(prints), "");
  enableLogging(1);
  EXPECT_EQ(printedBy(prints), "one [0A41C8]");

  NVK_EnableLogging(NVK_LOG_TEXT, NVK_LOG_TO_CONSOLE);
  libpos_enable_log(1);
  EXPECT_TRUE(
      printedBy([&] { libpos_log_byte_array(data_.data(), 3); }).ends_with("}\n.  A  .  \n"));
  EXPECT_TRUE(printedBy([] { libpos_logt("tag", "100%s"); }).ends_with("100%s"));
}

}  // namespace
}  // namespace nvk::test
