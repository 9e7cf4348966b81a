/*
 * Builds firmware images as Intel HEX text, hands them to the update call with a simulated reader
 * connected, and compares the requests, reports, messages and elapsed time with what is expected.
 * The text comes from record() and recordsOf() and the expected requests from commandsFor(), which
 * works on the plain memory, so the two meet only in the loader under test. What sent() and
 * progress() return is used up by the call, so a test reads them once after each update.
 */
#include <numeric>

#include "tests/provisioning/firmware/update_test.h"

namespace nvk::test {
namespace {

constexpr const char* kName = "a_Motor_.fm";
const std::string kClosing = "2C-70 300204F6033C6C";

std::string record(size_t address, const std::string& data, int type = 0) {
  // The last byte brings the sum of the record to 0 modulo 256. For record(0, "0000", 4) the
  // fields are 02 00 00 04 00 00, their sum is 06, and the record ends in FA.
  const In fields{be(data.size() / 2, 1) + be(address) + be(type, 1) + data};
  return ':' + sim::hex(fields) + be(0U - std::accumulate(fields.begin(), fields.end(), 0U), 1) +
         "\r\n";
}

/// The records of `data` from `address` on, without those that are erased anyway.
std::string recordsOf(size_t address, const std::string& data) {
  std::string text;
  for (size_t at = 0; at < data.size(); at += 32) {
    // 32 digits are 16 bytes. A shorter last piece can't equal the 32 digits it is compared with,
    // so it is kept even if it holds nothing but FF.
    if (data.substr(at, 32) != repeat("FF", 16))
      text += record(address + at / 2, data.substr(at, 32));
  }
  return text;
}

Texts commandsFor(size_t address, const std::string& memory) {
  Texts all{"29-00", "2C-01 01", "2C-71 0130", "2C-71 0030", "2C-71 0131", "2C-71 0031"};
  // One round is a page of 1,024 bytes: an opening command, four chunks of 512 digits (256 bytes)
  // and a closing command. The address counts bytes while `at` counts digits, so they advance by
  // 1,024 and 2,048. The page at 0x3000 gets the number 0x3000 / 1024 = 0C.
  for (size_t at = 0; at < memory.size(); address += 1024) {
    all.push_back("2C-70 3101000805" + be(address / 1024, 1) + be(address, 3) + "040000");
    for (int chunk = 0; chunk < 4; ++chunk, at += 512) {
      all.push_back("2C-70 3101010206" + memory.substr(at, 512) + "00");
    }
    all.push_back("2C-70 310100030B" + be(address / 1024, 1) + "00");
  }
  if (memory.size() / 2 == 0xF000) all.push_back("2C-70 31010002080B");
  all.insert(all.end(), {"2C-71 0131", "2C-71 0030", kClosing, "2C-01 00"});
  return all;
}

class MotorLoader : public UpdateTest {
 protected:
  void SetUp() override { connect(NVK_DEVICE_VAQ2); }

  // The 400 bytes of FF fill 25 whole records, which recordsOf() leaves out. commandsFor() still
  // expects them, so the loader has to fill such gaps with FF.
  const std::string memory = noise(16) + repeat("FF", 400) + noise(0xD000 - 416);
  const std::string text = record(0, "0000", 4) + recordsOf(0x3000, memory) + record(0, "", 1);
};

TEST_F(MotorLoader, DeliversASmallImageAndLeavesItsTextAlone) {
  const In image{ascii(text)};
  EXPECT_EQ(updateWith(image, kName), 0);
  EXPECT_EQ(sent(), commandsFor(0x3000, memory));
  EXPECT_EQ(asText(image), text);

  const Texts reports = progress();
  // 0xD000 bytes are 52 pages of six commands each; with six commands before them and four after,
  // that makes 322.
  ASSERT_EQ(reports.size(), 322U);
  EXPECT_EQ(reports.back(), "322/322");
  EXPECT_EQ(took, 5 * 5000);
  expectEnded();
}

TEST_F(MotorLoader, DeliversALargeImageWithoutTheBytesBeyondItsPages) {
  const std::string large = noise(0x2000) + memory;
  // The type 4 record moves the AA to 0x00300001, far above the pages, and no command may carry
  // it. The 60 pages give 6 + 360 + 1 + 4 = 371 commands, the extra one being due at exactly
  // 0xF000 bytes.
  EXPECT_EQ(update(ascii(recordsOf(0x1000, large) + record(0, "0030", 4) + record(1, "AA")), kName),
            0);
  EXPECT_EQ(sent(), commandsFor(0x1000, large));
  EXPECT_EQ(progress().back(), "371/371");
}

TEST_F(MotorLoader, RefusesABadTextBeforeAnyCommand) {
  const std::string format = shouted(" WRONG FILE FORMAT ");
  const std::string pages = "Load File Error: Wrong data or parse file error!\n";
  std::string withoutReturns = text;
  std::erase(withoutReturns, '\r');
  // Two of the format cases differ from a good record only in the checksum, such as 01 FF F0 00
  // AA, which needs 66 and has 67. The record with AABB has a correct checksum but announces three
  // bytes. The last three cases hold well-formed records that cover 48 KiB instead of 52, cover
  // addresses twice, or start below 0x3000.
  const std::pair<std::string, std::string> cases[] = {
      {withoutReturns, format},
      {"\r\n" + text, format},
      {text + ":01FFF000AA67\r\n", format},
      {text + ":00000001FE\r\n", format},
      {text + ":0000\r\n", format},
      {":03300000AABB68\r\n", "ERROR: Length of AABB is not equal to 2\n"},
      {record(0x3000, "AA") + record(0x31FF, "BB"), shouted(" NOT ENOUGH BUFFER SPACE 1 ")},
      {recordsOf(0x3000, noise(192 * 256)), pages},
      {text + recordsOf(0x3000, noise(16 * 256)), pages},
      {text + record(0x2FF0, "AA"), pages},
  };
  for (const auto& [bad, message] : cases) {
    EXPECT_EQ(update(ascii(bad), kName), 10);
    EXPECT_EQ(printed, message);
  }
  EXPECT_EQ(sent(), Texts{});
  expectEnded();
}

TEST_F(MotorLoader, StepsBackOnceWhenTheClosingCommandFails) {
  reader().once(kClosing, {status(0x0A)});
  reader().once(kClosing, {status(0x0A)});
  EXPECT_EQ(update(ascii(text), kName), 0);

  const Texts requests = sent();
  // The first failure goes back to 2C-71 0030, the second just repeats the closing command. This
  // costs 10.5 seconds more than the 25 of an undisturbed update.
  EXPECT_EQ(Texts(requests.end() - 6, requests.end()),
            (Texts{"2C-71 0030", kClosing, "2C-71 0030", kClosing, kClosing, "2C-01 00"}));
  EXPECT_EQ(took, 7 * 5000 + 500);
}

TEST_F(MotorLoader, GivesUpAfterThreeRetries) {
  const std::string failed = "Firmware Update Retries Failed ";
  // Four sends are one try and three retries. The closing command gets a fifth, because the step
  // back after its first failure does not count as a retry. The reports give the place of the
  // failed command: the first 2C-70 is number 7 of 322.
  const Failure failures[] = {
      {"2C-01", {}, 4, 10, failed + "G rt 0", "2/322 failed 000A"},
      {"2C-70", {ok(noise(1100))}, 4, 10, failed + "H rt 13", "7/322 failed 000A"},
      {kClosing, {status(0x08)}, 5, 0xD08, "", "321/322 failed 0D08"},
  };
  for (const Failure& failure : failures) {
    // A reply set with on() stays in force, so each case needs a newly connected reader.
    SetUp();
    expectFailure(failure, ascii(text), kName);
  }
}

}  // namespace
}  // namespace nvk::test
