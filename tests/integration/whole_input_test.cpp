// A reader, and a caller's buffer, change only by whole and checked input, as an application sees
// it through the shared library.
#include <algorithm>

#include "simulator/kernel_store.h"
#include "tests/harness/sdk_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using WholeInput = SdkTest;

std::string sampleConfiguration() {
  return contentOf(NVK_SOURCE_DIR "/examples/reader_config.json");
}

TEST_F(WholeInput, AConfigurationWithAKeyFieldOfTheWrongWidthLeavesTheKeysAlone) {
  const std::pair<std::string, std::string> edits[] = {
      {R"("hash_algorithm": "01")", R"("hash_algorithm": "1")"},
      {R"("exponent": "00000003")", R"("exponent": "000003")"},
      {R"("modulus_length": "2000")", R"("modulus_length": "200")"},
  };
  for (const auto& [from, to] : edits) {
    SCOPED_TRACE(to);
    keepKernels(connect(NVK_DEVICE_VAQ2));
    std::string text = sampleConfiguration();
    text.replace(text.find(from), from.size(), to);
    writeFile("config.json", text);
    EXPECT_EQ(config_setConfigByJsonFile("config.json", 1), 10);
    EXPECT_EQ(sent(), Texts{});
  }
}

TEST_F(WholeInput, AFirmwareScriptCutShortRestartsNoReader) {
  connect(NVK_DEVICE_BRAMWAY_III);
  const In script{ascii("<START:RS232") + "00" + ascii("SEND:" + zrgFrame(0xC7, 0x41)) + "00" +
                  ascii("SLEEP:10") + "00"};
  EXPECT_EQ(device_updateFirmware(script.data(), script.length(), "update.txt", 0, nullptr, 0), 10);
  EXPECT_EQ(sent(), Texts{});
}

/// A VAQ2 reader that says it is a TZ7190.
void connectTz7190(sim::Reader& reader) {
  reader.on("29-00", {ok(ascii("TZ7190 FW v1.01"))});
  ASSERT_EQ(device_setCurrentDevice(NVK_DEVICE_VAQ2), 1);
}

TEST_F(WholeInput, AnSdReadThatReachesTheEndKeepsWhatItRead) {
  connectTz7190(connect(NVK_DEVICE_VAQ2));
  // A byte count, NUL, the flag of the only frame, NUL, and the content.
  const std::string block = ascii("4000") + "00" + ascii("3") + "00" + repeat("AB", 4000);
  reader().once("83-39", {ok(block)});
  reader().once("83-39", {ok()});
  Out out{10000};
  EXPECT_EQ(device_readFileFromSD("", 0, "f", 1, 0, 9000, out.data(), &out.length), 0);
  EXPECT_EQ(out.length, 4000);
  EXPECT_EQ(out.hex(), repeat("AB", 4000));
}

TEST_F(WholeInput, ANameThatEndsBeforeItsFirstCharacterIsRefused) {
  connectTz7190(connect(NVK_DEVICE_VAQ2));
  sent();
  const In data{"C0FFEE"};
  int exists = 0;
  Out info, text;
  Out out;
  EXPECT_EQ(device_transferFile("\0a", 2, data.data(), data.length()), 5);
  EXPECT_EQ(device_rrcInstallApp("\0a", 2), 5);
  EXPECT_EQ(device_rrcRunApp("\0a", 2), 5);
  EXPECT_EQ(device_rrcUninstallApp("\0a", 2), 5);
  EXPECT_EQ(device_queryFile("", 0, "\0a", 2, &exists, info.data(), &info.length, text.chars(),
                             &text.length),
            5);
  EXPECT_EQ(device_readFileFromSD("", 0, "\0a", 2, 0, 1, out.data(), &out.length), 5);
  EXPECT_EQ(sent(), Texts{});

  connect(NVK_DEVICE_TZ9120);
  EXPECT_EQ(lcd_setBackgroundImage("\0a", 2, 1), 5);
  EXPECT_EQ(lcd_setDisplayImage("\0a", 2, 0, 0, 0, 0, 0), 5);
  EXPECT_EQ(lcd_startSlideShow("\0a", 2, 0, 0, 0, 0, 0, 0, 0, 0, 0), 5);
  EXPECT_EQ(sent(), Texts{});

  // A crash dump would have no file to go to.
  ASSERT_EQ(device_setCoreDumpLogFile("dump.txt", 8), 0);
  EXPECT_EQ(device_setCoreDumpLogFile("\0a", 2), 10);
  EXPECT_EQ(setCoreDumpLogFile("", 0), 4);
  char dump[100] = "";
  ASSERT_EQ(getCoreDumpLogFile(dump, sizeof dump), 0);
  EXPECT_STREQ(dump, "dump.txt");
  ASSERT_EQ(device_setCoreDumpLogFile("coreDump.txt", 12), 0);
}

TEST_F(WholeInput, AChipCallWithNothingToDoGivesNoBytes) {
  connect(NVK_DEVICE_VAQ2);
  const In apdu{"00A4040007A0000000031010"};
  Out response{64};
  Out ksn{64};
  EXPECT_EQ(
      icc_exchangeEncryptedAPDU(apdu.data(), apdu.length(), response.data(), &response.length), 0);
  EXPECT_EQ(response.length, 0);
  EXPECT_EQ(icc_getAPDU_KSN(ksn.data(), &ksn.length), 0);
  EXPECT_EQ(ksn.length, 0);
  EXPECT_EQ(sent(), Texts{});
}

TEST_F(WholeInput, TheVaq2ChipStartNotesTheLengthOfTheSwipeThatAnswersIt) {
  connect(NVK_DEVICE_VAQ2).once("", {status(0x23, "00 DFEE25 02 0011 9F39 01 90")});
  _msrLen = -1;
  EXPECT_EQ(emv_startTransaction(1.00, 0, 2, 0, 30, nullptr, 0, 0), 35);
  EXPECT_EQ(_msrLen, 11);
}

TEST_F(WholeInput, AKeyboardReadersSettingIsReadByTheRulesInTheirOrder) {
  const struct {
    std::string reply;
    int result;
    std::string value;
  } cases[] = {
      {"15 6A 01", 0, "01"},       // Three bytes: a value, whatever the first byte.
      {"50 03 02 4142", 0, "02"},  // The id first: one byte, before a longer value is tried.
      {"99 03 02 4142", 0, "4142"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.reply);
    connect(NVK_DEVICE_TESSOLY_KB).on("", {uxa(row.reply)});
    Out value{16};
    EXPECT_EQ(msr_getSetting(0x50, value.data(), &value.length), row.result);
    EXPECT_EQ(value.hex(), row.value);
  }

  connect(NVK_DEVICE_TESSOLY_KB).on("", {uxa("0200 4142")});
  Out list{16};
  EXPECT_EQ(msr_RetrieveWhiteList(list.data(), &list.length), 0);
  EXPECT_EQ(list.hex(), "4142");
}

/// Whether the frame buffer that the library exports holds these bytes.
bool frameBufferHolds(const In& bytes) {
  return !std::ranges::search(std::span{s_cmd}, std::span{bytes.data(), bytes.size()}).empty();
}

std::vector<Buffer> tapped;

/// The frames that the send tap saw while `action` ran.
std::vector<Buffer> tappedBy(const std::function<void()>& action) {
  tapped.clear();
  registerLogCallBk(
      [](const uint8_t* frame, int length) { tapped.emplace_back(frame, frame + length); },
      nullptr);
  action();
  registerLogCallBk(nullptr, nullptr);
  return tapped;
}

bool holds(const Buffer& frame, const In& bytes) {
  return !std::ranges::search(frame, bytes).empty();
}

TEST_F(WholeInput, TheSendTapSeesTheSecretCommandsWithoutTheirSecrets) {
  NVK_setSetting("NVK_VERIFY_PAYLOAD", "C3A5C3A5C3A5C3A5");
  connect(NVK_DEVICE_TESSOLY_S_TTK).on("", {ack()});
  const std::vector<Buffer> verification =
      tappedBy([] { EXPECT_EQ(device_verifyBackdoorKey(), 0); });

  const In key{"C3A5C3A5C3A5C3A5C3A5C3A5C3A5C3A5"};
  const uint8_t field[] = {0x0A, 0x00};
  connect(NVK_DEVICE_GRAVIK2_HID).on("", {ack()});
  const std::vector<Buffer> loading = tappedBy([&] {
    Out out;
    EXPECT_EQ(
        device_loadDataEncryptionKey(key.data(), key.length(), field, 2, out.data(), &out.length),
        0);
  });

  for (const auto& [frames, command] :
       {std::pair{verification, In{"784D01"}}, std::pair{loading, In{"7846F3"}}}) {
    ASSERT_EQ(frames.size(), 1u);
    const Buffer& frame = frames.front();
    EXPECT_TRUE(holds(frame, command)) << hex(frame);
    EXPECT_FALSE(holds(frame, In{"C3A5"})) << hex(frame);
    EXPECT_EQ(frame.size(), frame[1] + 6u) << "a whole frame: start, length, data, checks, end";
  }
}

TEST_F(WholeInput, NoSecretStaysInTheFrameBuffer) {
  const In payload{"C3A5C3A5C3A5C3A5"};
  NVK_setSetting("NVK_VERIFY_PAYLOAD", "C3A5C3A5C3A5C3A5");
  connect(NVK_DEVICE_TESSOLY_S_TTK).on("", {ack()});
  EXPECT_EQ(device_verifyBackdoorKey(), 0);
  EXPECT_FALSE(frameBufferHolds(payload));
  EXPECT_EQ(s_cmd_Len, 0);

  const In key{"C3A5C3A5C3A5C3A5C3A5C3A5C3A5C3A5"};
  const uint8_t field[] = {0x0A, 0x00};
  Out out;
  connect(NVK_DEVICE_GRAVIK2_HID).on("", {ack()});
  EXPECT_EQ(
      device_loadDataEncryptionKey(key.data(), key.length(), field, 2, out.data(), &out.length), 0);
  EXPECT_FALSE(frameBufferHolds(key));
  EXPECT_EQ(s_cmd_Len, 0);
}

}  // namespace
}  // namespace nvk::test
