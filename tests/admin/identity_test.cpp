#include "tests/harness/command_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using Identity = CommandTest;

const std::string kHalvardQuery = "7646210E000800000102030405060702006400";

/// What follows the ACK: the echoed challenge, then the items.
std::string halvardItems(const Texts& items) {
  std::string reply = "000000 0000 0800 0001020304050607";
  for (const std::string& item : items) reply += le(item.size()) + ascii(item);
  return reply;
}

const Reply kHalvardReply = ack(halvardItems({"guid", "x", "model", "", "serial"}));

TEST_F(Identity, FirmwareVersionInEveryFamily) {
  const Call version = CALL(device_getFirmwareVersion_Len(TEXT));
  expectQueries({
      {1, version, "784601", {ack("4142")}, 0, "4142", 3},
      {1, version, "784601", {ack("4142")}, 22, "", 2},
      {7, version, "784601", {nak(0x6A01)}, 0x6A01},
      {9, version, "784601", {uxa("07 41")}, 2},
      {9, version, "784601", {}, 10},
      {kPinPad, version, "784601", {ack("4142")}, 0, "4142"},
      {2, version, "EJK 5222", {ack("02 4142 03 02")}, 0, "4142", 3},
      {2, version, "EJK 5222", {ack("02 4142 03 02")}, 22, "", 2},
      {2, version, "EJK 5222", {nak(0x6A01)}, 0x6A01},
      {21, version, "EJK 5222", {ack("02 4142 03 02")}, 0, "4142"},
      {21, version, "EJK 5222", {ack("02")}, 2},
      {22, version, "EJK 5222", {nak(0x6A01)}, 10},
      {6, version, kHalvardQuery, {kHalvardReply}, 0, ascii("guid"), 5},
      {6, version, kHalvardQuery, {kHalvardReply}, 22, "", 4},
      {6, version, kHalvardQuery, {ack(halvardItems({}))}, 2},
      {17, version, "09-03", {ok("0000 02 4142 43")}, 0, "4142", 3},
      {17, version, "09-03", {ok("0000 02 4142")}, 146, "", 2},
      {13, version, "09-03", {ok()}, 10},
      {13, version, "09-03", {ok("0000 09 4142")}, 2},
      {20, version, "29-00", {ok("4142")}, 0, "4142", 3},
      {23, version, "29-00", {ok("4142")}, 146, "", 2},
      {23, version, "29-00", {status(0x0B)}, 0x0B},
      {23, CALL(device_getDeviceTreeVersion(TEXT)), "29-0B 01", {ok("4142")}, 0, "4142"},
  });
}

TEST_F(Identity, SerialNumberInEveryFamily) {
  const Call serial = CALL(config_getSerialNumber_Len(TEXT));
  const std::string number = ascii("0123456789");
  expectQueries({
      {2, serial, "784602", {ack("4142")}, 0, "4142", 3},
      {8, serial, "784602", {uxa("07")}, 2},
      {kPinPad, serial, "784602", {ack("4142")}, 0, "4142"},
      {6, serial, kHalvardQuery, {kHalvardReply}, 0, ascii("serial")},
      {6, serial, kHalvardQuery, {ack(halvardItems({"a", "b", "c", "d"}) + "0900 41")}, 2},
      {21, serial, "EJK 524E", {ack("02 4E 03 02 4142 03 01")}, 0, "4142", 3},
      {21, serial, "EJK 524E", {ack("02 4E 03 02 4142 03 01")}, 22, "", 2},
      {21, serial, "EJK 524E", {ack("02 4E 03 20 4142 03 01")}, 2},
      {22, serial, "EJK 524E", {nak(0x6A01)}, 10},
      {17, serial, "12-01", {ok(number + "585858")}, 0, number, 11},
      {23, serial, "12-01", {ok("41")}, 0, ""},
      {23, serial, "12-01", {ok("41")}, 146, "", 10},
  });
}

TEST_F(Identity, ModelNumberInEveryFamily) {
  const Call model = CALL(config_getModelNumber_Len(TEXT));
  expectQueries({
      {1, model, "784620", {ack("4142")}, 0, "4142"},
      {kPinPad, model, "784620", {ack("4142")}, 0, "4142"},
      {6, model, kHalvardQuery, {kHalvardReply}, 0, ascii("model")},
      {23, model, "29-00", {ok(ascii("TZ7190 FW v1"))}, 0, ascii("TZ7190"), 7},
      {23, model, "29-00", {ok(ascii("TZ7190 FW v1"))}, 146, "", 6},
      {23, model, "29-00", {ok(ascii("TZ7190"))}, 10},
  });
}

TEST_F(Identity, PlainFormsStayWithinTheirRoom) {
  const std::pair<int (*)(char*), int> forms[] = {
      {device_getFirmwareVersion, 128}, {config_getSerialNumber, 64}, {config_getModelNumber, 64}};
  use(NVK_DEVICE_TESSOLY_HID);
  for (const auto& [query, room] : forms) {
    Out out(room);
    reader().once("", {ack(repeat("41", room))});
    EXPECT_EQ(query(out.chars()), 22);
    reader().once("", {ack(repeat("41", room - 1))});
    EXPECT_EQ(query(out.chars()), 0);
    EXPECT_EQ(out.chars(), std::string(room - 1, 'A'));
  }
}

TEST_F(Identity, ServesItsReadersOnly) {
  expectServices({
      {CALL(device_getVersion(nullptr)), 11, {}, 11, {{23, kUxaSideTypes}}},
      {CALL(config_getVersion(nullptr)), 11, {}, 11, {{23, kUxaSideTypes}}},
      {CALL(device_getDeviceTreeVersion(TEXT)), 147, {23}, 10, {{2, kUxaTypes}}},
      {CALL(config_getModelNumber_Len(TEXT)), 1, {1, 2, 3, 5, 6, 7, 8, 9, 21, 22, 23}, 2},
  });
  expectRefusals(kPinPad, 2, {CALL(device_getDeviceTreeVersion(TEXT))});
}

TEST_F(Identity, RefusesBadArgumentsAndBusyReaders) {
  const std::vector<Call> bad{CALL(device_getFirmwareVersion(nullptr)),
                              CALL(config_getSerialNumber_Len(out.chars(), nullptr))};
  expectRefusals(1, 4, bad);
  expectRefusals(23, 5, bad);
  expectRefusals(23, 4, {CALL(config_getModelNumber(nullptr))});

  const std::vector<Call> queries{CALL(device_getFirmwareVersion_Len(TEXT)),
                                  CALL(config_getSerialNumber_Len(TEXT)),
                                  CALL(config_getModelNumber_Len(TEXT))};
  const FlagScope camera{isCMRBusy};
  expectRefusals(23, 165, queries);
  const FlagScope swipe{isMSRBusy};
  expectRefusals(1, 5, queries);
  expectRefusals(23, 148, queries);
}

}  // namespace
}  // namespace nvk::test
