/*
 * Sends a package in numbered blocks of 1,024 bytes to a simulated reader and checks the steps
 * around them: ping, query, start, blocks and the two closing commands. SetUp() lets the query
 * answer that no block is held yet, so a test gets a full delivery unless it replaces that reply.
 * The fixture derives the expected blocks and the query from the same image that is sent.
 */
#include "tests/provisioning/firmware/update_test.h"

namespace nvk::test {
namespace {

std::string package(size_t length) {
  // The header takes 4 + 2 + 4 = 10 bytes and its length field counts the whole package, header
  // included. `length` must therefore be at least 10.
  return ascii("FWPK") + "EEEE" + le(length, 4) + noise(length - 10);
}

class PackageLoader : public UpdateTest {
 protected:
  void SetUp() override { connect(NVK_DEVICE_VAQ2).on("C7-78", {ok("0000")}); }

  std::string block(size_t number) const {
    // Blocks are numbered from 1, and 2,048 digits are 1,024 bytes. The image has 2,053 bytes, so
    // block 3 holds the last 5.
    return "C7-72 " + be(number) + image.substr((number - 1) * 2048, 2048);
  }

  const std::string image = package(2 * 1024 + 5);
  const std::string query = "C7-78 0400" + image.substr(0, 2 * 68);
};

TEST_F(PackageLoader, DeliversAndWaitsForTheInstallation) {
  reader().once("18-01", {status(0x0A)});
  reader().on("C7-71", {ok().after(34s)});
  reader().on("C7-73", {ok().after(9s)});
  EXPECT_EQ(update(image, "a.pk"), 0);
  EXPECT_EQ(sent(), (Texts{"18-01", "18-01", query, "C7-71 00000805", block(1), block(2), block(3),
                           "C7-73", "C7-75"}));
  EXPECT_EQ(progress(), (Texts{"0/3", "1/3", "2/3", "kind 3 3/3", "3/3"}));
  // The replies that take 34 and 9 seconds must be waited for without a repeat, and a further 60
  // seconds pass for the installation.
  EXPECT_NEAR(static_cast<double>(took), 100 + 34'000 + 9000 + 60'000, 30);
  expectEnded();

  EXPECT_EQ(update(package(2048), "a.pk"), 0);
  // Exactly 2,048 bytes make two blocks, but the total is still 3, so the count goes from 1
  // straight to 3.
  EXPECT_EQ(progress(), (Texts{"0/3", "1/3", "kind 3 3/3", "3/3"}));
}

TEST_F(PackageLoader, ResumesWhereTheReaderSays) {
  const Texts whole{"C7-71 00000805", block(1), block(2), block(3)};
  // The reply to the query tells how many blocks the reader holds. After 0002 only block 3
  // follows, without C7-71; 0100 is more than the three there are, so no block is sent. A bad
  // status, silence or a reply without a number leads to a full delivery, not to a failure.
  const std::pair<Replies, Texts> cases[] = {
      {{ok("0002")}, {block(3)}},
      {{ok("0100")}, {}},
      {{status(0x0A, "0002")}, whole},
      {{}, whole},
      {{ok()}, whole},  // Its check value is no block number.
  };
  // The pair is taken by value because the loop adds the steps before and after the blocks to
  // `expected`.
  for (auto [replies, expected] : cases) {
    reader().once("C7-78", replies);
    EXPECT_EQ(update(image, "a.pk"), 0);
    expected.insert(expected.begin(), {"18-01", query});
    expected.insert(expected.end(), {"C7-73", "C7-75"});
    EXPECT_EQ(sent(), expected);
  }
}

TEST_F(PackageLoader, RefusesABadPackageBeforeThePing) {
  EXPECT_EQ(update("00" + image, "a.pk"), 10);
  EXPECT_EQ(printed, shouted(" Package Download Header Error "));

  // This size needs 65,536 blocks, one more than a two-byte number starting at 1 can name. The
  // length field matches the size, so nothing but the number of blocks is wrong.
  In tooManyBlocks{ascii("FWPK") + "EEEE" + le(65'535 * 1024 + 1, 4)};
  tooManyBlocks.resize(65'535 * 1024 + 1);
  // 67 bytes are one short of the 68 that the query carries.
  for (const In& bad : {In{image + "00"}, In{package(67)}, In{ascii("FWPK")}, tooManyBlocks}) {
    EXPECT_EQ(updateWith(bad, "a.pk"), 10);
    EXPECT_EQ(printed, shouted(" Package Download File Size Error "));
  }
  EXPECT_EQ(sent(), Texts{});
}

TEST_F(PackageLoader, NamesTheStepThatFailed) {
  const Replies tooLong{ok(noise(1100))};
  // The ping is sent 10 times, the later steps 11 times. A failed block is reported with its code,
  // while a failure of C7-73 or C7-75 leaves 2/3 as the last report.
  const Failure failures[] = {
      {"18-01", {}, 10, 10, " Package Download Ping Error", ""},
      {"C7-71", tooLong, 11, 10, "Firmware Update Retries Failed 0xC7-71 rt 13", ""},
      {"C7-72 0002", {}, 11, 10, " Firmware Update Retries Failed 0xC7-72 rt 0", "1/3 failed 000A"},
      {"C7-72 0003", {status(0x07)}, 11, 0xD07, "", "2/3 failed 0D07"},
      {"C7-73", {}, 11, 10, " Package Download Retries Failed 0xC7-73 rt 0", "2/3"},
      {"C7-75", {cutShort()}, 11, 10, " Package Download Retries Failed 0xC7-75 rt 0", "2/3"},
  };
  for (const Failure& failure : failures) {
    SetUp();
    expectFailure(failure, image, "a.pk");
  }
}

}  // namespace
}  // namespace nvk::test
