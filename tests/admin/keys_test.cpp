#include "tests/harness/command_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using Keys = CommandTest;

const std::string kKsn = "FFFF9876543210E00001";
const uint8_t kField[] = {0x0A, 0x00};

TEST_F(Keys, KeyStatusComesInTheReadersFormat) {
  int format = -1;
  const Call keyStatus = CALL(device_getKeyStatus(&format, BYTES));
  const std::string nine = "010203040506070809";
  const std::pair<Query, int> cases[] = {
      {{1, keyStatus, "784630", {ack(nine)}, 0, "010203040506", 6}, 0},
      {{7, keyStatus, "784630", {ack(nine)}, 22, "", 5}, 0},
      {{9, keyStatus, "784630", {ack(nine)}, 0, nine}, 0},
      {{9, keyStatus, "784630", {ack("010203040506")}, 2}, 0},
      {{kPinPad, keyStatus, "784630", {ack(nine)}, 0, nine}, 0},
      {{5, keyStatus, "784625", {ack("0100 02000001")}, 0, "0100 02000001"}, 1},
      {{5, keyStatus, "784625", {ack()}, 2}, 1},
      {{5, keyStatus, "784625", {uxa("15 6A01 000000")}, 0x6A01}, 1},
      {{23, keyStatus, "81-0C", {ok("0102")}, 0, "0102"}, -1},
      {{21, keyStatus, "81-0C", {ok("0102")}, 146, "", 1}, -1},
  };
  for (const auto& [query, expectedFormat] : cases) {
    format = -1;
    expectQueries({query});
    EXPECT_EQ(format, expectedFormat) << "type " << query.type;
  }
}

TEST_F(Keys, QueriesDecodeTheirReplies) {
  const Call drs = CALL(device_getDRS(BYTES));
  const Call mac = CALL(device_getMAC_KSN_Len(2, 0, BYTES));
  const Call halvard = CALL(device_getHalvardProKSN_Len(4, BYTES));
  const In key{repeat("11", 16)};
  const Call load = CALL(device_loadDataEncryptionKey(key.data(), 16, kField, 2, BYTES));
  const std::string loadRequest = "7846F3 1600 1000" + hex(key) + "0200 0A00";
  const Reply ksnReply = ack("000000 0A00" + kKsn);
  expectQueries({
      {5, drs, "75460DFF55", {ack("0102")}, 0, "0102"},
      {5, drs, "75460DFF55", {uxa("0701")}, 10},
      {5, drs, "75460DFF55", {uxa("07")}, 2},
      {23, drs, "C7-3A", {ok("0102")}, 0, "0102"},
      {1, mac, "78463E 0300 02 0000", {ksnReply}, 0, kKsn, 10},
      {1, mac, "78463E 0300 02 0000", {ksnReply}, 22, "", 9},
      {1, mac, "78463E 0300 02 0000", {ack("000000 0A00 FFFF")}, 2},
      {8, CALL(device_getMAC_KSN_Len(2, 3, BYTES)), "78463E 0400 02 0100 03", {ksnReply}, 0, kKsn},
      {6, halvard, "76463E0100 04", {ksnReply}, 0, kKsn},
      {6, halvard, "76463E0100 04", {ksnReply}, 22, "", 4},
      {6, halvard, "76463E0100 04", {ack("000000 0000 AA")}, 10},
      {6, halvard, "76463E0100 04", {ack("000000 0A00 AA")}, 10},
      {6, halvard, "76463E0100 04", {nak(0x6A01)}, 0x6A01},
      {21, load, loadRequest, {ack("000000 0200 AABB")}, 0, "AABB"},
      {21, load, loadRequest, {ack()}, 0, ""},
      {21, load, loadRequest, {ack("000000 0300 AABB")}, 2},
      {21, load, loadRequest, {nak(0x6A01)}, 0x6A01},
  });
}

TEST_F(Keys, AReaderWithoutAMacKeyGivesNoBytes) {
  use(NVK_DEVICE_VAQ2);
  Out out{16};
  EXPECT_EQ(device_getMAC_KSN_Len(2, 0, BYTES), 0);
  EXPECT_EQ(out.length, 0);
  EXPECT_EQ(sent(), Texts{});
}

TEST_F(Keys, DeviceKsnAsText) {
  int result = -1;
  use(1).once("78463E0300050000", {ack("000000 0A00" + kKsn)});
  EXPECT_EQ(device_getDeviceMAC_KSN(&result), kKsn);
  EXPECT_EQ(result, 0);

  reader().once("", {nak(0x6A01)});
  EXPECT_STREQ(device_getDeviceMAC_KSN(&result), "");
  EXPECT_EQ(result, 0x6A01);
  EXPECT_STREQ(device_getDeviceMAC_KSN(nullptr), "");

  use(17);
  EXPECT_EQ(device_getDeviceMAC_KSN(&result), repeat("0", 20));
}

TEST_F(Keys, VerificationSendsTheSettingOrNothing) {
  unsetenv("NVK_VERIFY_PAYLOAD");
  for (const char* unusable : {static_cast<const char*>(nullptr), "0102", "010203040506070G"}) {
    NVK_setSetting("NVK_VERIFY_PAYLOAD", unusable);
    const std::string printed =
        printedBy([&] { expectRefusals(5, 4, {CALL(device_verifyBackdoorKey())}); });
    EXPECT_NE(printed.find("NVK_VERIFY_PAYLOAD"), std::string::npos);
  }
  NVK_setSetting("NVK_VERIFY_PAYLOAD", "01020304050607aa");
  expectCommands({{{5}, CALL(device_verifyBackdoorKey()), "784D01 01020304050607AA"},
                  {{5}, CALL(device_selfCheck()), "7846500100"}});
}

TEST_F(Keys, SecretsStayOutOfTheLog) {
  NVK_setSetting("NVK_VERIFY_PAYLOAD", repeat("5A", 8).c_str());
  const In key{repeat("5A", 16)};
  const std::string log = printedBy([&] {
    NVK_EnableLogging(NVK_LOG_TEXT | NVK_LOG_FRAMES, NVK_LOG_TO_CONSOLE);
    use(5).on("784D01", {ack()});
    EXPECT_EQ(device_verifyBackdoorKey(), 0);
    use(21).on("7846F3", {ack()});
    Out out;
    EXPECT_EQ(device_loadDataEncryptionKey(key.data(), 16, kField, 2, BYTES), 0);
  });
  EXPECT_NE(log.find("78 4D 01"), std::string::npos) << log;
  EXPECT_NE(log.find("78 46 F3"), std::string::npos) << log;
  EXPECT_EQ(log.find("5A 5A"), std::string::npos) << log;
}

/// Whether the last frame sent still holds these bytes.
bool frameBufferHolds(const In& secret) {
  const std::span<const uint8_t> frames{s_cmd};
  return !std::ranges::search(frames, std::span{secret.data(), secret.size()}).empty();
}

TEST_F(Keys, SecretsDoNotStayInTheFrameBuffer) {
  NVK_setSetting("NVK_VERIFY_PAYLOAD", "C3A5C3A5C3A5C3A5");
  use(5).on("784D01", {ack()});
  EXPECT_EQ(device_verifyBackdoorKey(), 0);
  EXPECT_FALSE(frameBufferHolds(In{"C3A5C3A5C3A5C3A5"}));
  EXPECT_EQ(s_cmd_Len, 0);
  EXPECT_EQ(device_selfCheck(), 0);
  EXPECT_TRUE(frameBufferHolds(In{"7846500100"})) << "other frames stay for the application";

  const In key{repeat("C3A5", 8)};
  use(21).on("7846F3", {ack()});
  Out out;
  EXPECT_EQ(device_loadDataEncryptionKey(key.data(), 16, kField, 2, BYTES), 0);
  EXPECT_FALSE(frameBufferHolds(key));
  EXPECT_EQ(s_cmd_Len, 0);
}

TEST_F(Keys, RefusesBadArguments) {
  const In key{repeat("11", 117)};
  const uint8_t otherField[] = {0x0B, 0x00};
  expectRefusals(21, 4,
                 {CALL(device_loadDataEncryptionKey(key.data(), 117, kField, 2, BYTES)),
                  CALL(device_loadDataEncryptionKey(key.data(), 0, kField, 2, BYTES)),
                  CALL(device_loadDataEncryptionKey(key.data(), 16, otherField, 2, BYTES))});
  expectRefusals(
      5, 4,
      {CALL(device_getKeyStatus(nullptr, BYTES)), CALL(device_getDRS(nullptr, nullptr)),
       CALL(device_getMAC_KSN_Len(256, 0, BYTES)), CALL(device_getMAC_KSN_Len(1, 256, BYTES)),
       CALL(device_getHalvardProKSN_Len(-1, BYTES))});
  expectRefusals(kPinPad, 5, {CALL(device_getKeyStatus(nullptr, BYTES))});
}

TEST_F(Keys, ServesItsReadersOnly) {
  NVK_setSetting("NVK_VERIFY_PAYLOAD", "0102030405060708");
  int format = 0;
  const std::set<int> holders{1, 3, 5, 7, 8, 9};
  expectServices({
      {CALL(device_isTTK()), 0, {}, 0, {{1, {5, 18}}}},
      {CALL(device_isSRED()), 0, {}, 0, {{1, {3, 5, 14}}}},
      {CALL(device_getKeyStatus_old(BYTES)), 1, holders, kCannotProcess, {{2, {23}}}},
      {CALL(device_getKeyStatus_new(BYTES)), 1, holders, kCannotProcess},
      {CALL(device_getKeyStatus(&format, BYTES)),
       147,
       {1, 3, 5, 7, 8, 9, 21, 22, 23},
       kCannotProcess},
      {CALL(device_getDRS(BYTES)), 1, {5, 23}, kCannotProcess, {{4095, {1, 3}}}},
      {CALL(device_verifyBackdoorKey()), 1, {5}, 2, {{4095, kUxaSideTypes}}},
      {CALL(device_selfCheck()), 1, {5}, 2, {{4095, kUxaSideTypes}, {kCannotProcess, {18}}}},
      {CALL(device_getMAC_KSN(5, 0, out.data())), 1, {1, 3, 5, 7, 8, 9, 21, 22}, 0},
      {CALL(device_loadDataEncryptionKey(kField, 1, kField, 2, BYTES)),
       1,
       {21, 22},
       kCannotProcess},
  });
}

}  // namespace
}  // namespace nvk::test
