/*
 * Plays update scripts made of SEND, WAIT, SLEEP and TIMEOUT lines against a simulated USB reader
 * and checks requests, results, progress and time. A script that restarts the reader needs two
 * calls: the first returns 152 at the SLEEP after C7-41, and the second goes on behind that line.
 * The place to resume outlasts the call, so tests play the same script twice, and the order of
 * their calls matters. A separate test follows chained scripts through getNextScript().
 */
#include "tests/provisioning/firmware/update_test.h"

namespace nvk::test {
namespace {

/// A frame as a USB script has it: in reports, each with its marker and the last one padded.
std::string reports(uint8_t command, uint8_t second, const std::string& data = "") {
  std::string text;
  for (const auto& report :
       sim::inputReports(In{sim::zrgFrame(command, second, data)}, sim::Reports::kZrg)) {
    text += sim::hex(report);
  }
  return text;
}

std::string send(uint8_t sub, const std::string& data = "") {
  return "SEND:" + reports(0xC7, sub, data);
}
// The 0 stands where send() puts the subcommand; in a reply that byte is the status.
std::string wait(const std::string& data = "") { return "WAIT:" + reports(0xC7, 0, data); }

class ScriptLoader : public UpdateTest {
 protected:
  void SetUp() override { connect(NVK_DEVICE_TZ2140_USB); }

  int play(const Texts& lines) {
    std::string script;
    // A zero byte ends each line, so a line takes its length plus one: `<START:` fills 8 bytes.
    // The offsets named in the progress checks are counted this way.
    for (const std::string& line : lines) script += ascii(line) + "00";
    return update(script, "script.txt");
  }
};

TEST_F(ScriptLoader, PlaysUpToTheRestartAndThenTheRest) {
  const std::string block = noise(200), answer = noise(100);
  // The line after END> is no valid frame, so the script succeeds only if nothing behind END> is
  // looked at.
  const Texts script{"<START:",  "TIMEOUT:1000",    send(0x41),   wait(), "SLEEP:5000",
                     "a remark", send(0x13, block), wait(answer), "END>", "SEND:junk"};
  reader().on("C7-13", {ok(answer)});
  // The SLEEP is waited out within this first call, before it returns 152, and nothing is reported
  // yet.
  EXPECT_EQ(play(script), 152);
  EXPECT_EQ(sent(), Texts{"C7-41"});
  EXPECT_EQ(printed, "Start firmware update...\n");
  EXPECT_EQ(progress(), Texts{});
  EXPECT_EQ(took, 50 + 200 + 5000);

  restartReader();
  EXPECT_EQ(play(script), 0);
  EXPECT_EQ(sent(), Texts{"C7-13 " + block});
  EXPECT_EQ(printed, "Firmware update finished successfully\n");
  // The lines begin at 300, 309 and 827 of 1,104 bytes.
  EXPECT_EQ(progress(), (Texts{"27/100", "28/100", "75/100", "100/100"}));
  EXPECT_EQ(fwDeviceType, 0);
  expectEnded();
}

TEST_F(ScriptLoader, ASerialScriptHoldsBareFrames) {
  const std::string block = noise(200);
  reader().on("C7-13", {ok(block)});
  // With RS232 in the first line the frames stand without report markers and padding, and the SEND
  // line includes the closing carriage return.
  EXPECT_EQ(play({"<START:RS232", "SEND:" + sim::zrgFrame(0xC7, 0x13, block) + '\r',
                  "WAIT:" + sim::zrgFrame(0xC7, 0, block), "END>"}),
            0);
  EXPECT_EQ(sent(), Texts{"C7-13 " + block});
}

TEST_F(ScriptLoader, StopsAtAFailureAndReportsIt) {
  // Two requests mean that a failed command was repeated once; a reply that arrives but differs
  // from its WAIT line is not asked for again. Status 03 to C7-41 counts as success, and the reply
  // to command 29 is not compared. The cut SEND in the last case is found before anything is sent,
  // hence no requests.
  const struct {
    Texts lines;
    Replies replies;
    int result;
    size_t requests;
  } cases[] = {
      {{send(0x11), "END>"}, {}, 10, 2},
      {{send(0x11, "AA"), "END>"}, {status(0x03)}, 0xD03, 2},
      {{send(0x41), send(0x12), "END>"}, {status(0x05)}, 0xD05, 2},
      {{send(0x41), "END>"}, {status(0x03)}, 0, 2},
      {{send(0x11), wait("AA"), "END>"}, {ok("AB")}, 10, 1},
      {{send(0x11), wait("AA").substr(0, 30), "END>"}, {ok("AA")}, 10, 1},
      {{"SEND:" + reports(0x29, 0), "WAIT:" + reports(0x29, 0, "31"), "END>"}, {ok("32")}, 0, 1},
      {{send(0x41), "SLEEP:1", send(0x13, noise(200)).substr(0, 300)}, {ok()}, 10, 0},
  };
  for (const auto& [lines, replies, result, requests] : cases) {
    SCOPED_TRACE(testing::PrintToString(lines));
    reader().on("", replies);
    EXPECT_EQ(play(lines), result);
    EXPECT_EQ(sent().size(), requests);
    const std::string last = result == 0 ? "100/100" : "100/100 failed " + be(result);
    EXPECT_EQ(progress(), requests == 0 ? Texts{} : Texts{last}) << "a refusal reports nothing";
    expectEnded();
  }
}

TEST_F(ScriptLoader, AScriptThatCannotEndIsRefusedBeforeTheReaderRestarts) {
  // A SEND line can carry 4,080 bytes of data; one byte more is refused.
  constexpr size_t kMostData = 4096 - 16;
  // In each of these the fault lies behind the first command or at the end. It must be found
  // before C7-41 goes out, since the reader would then restart into a loader that the script can't
  // bring to an end.
  const Texts cases[] = {
      {send(0x41), "SLEEP:1", send(0x13, noise(kMostData + 1)), "END>"},
      {send(0x41), "SLEEP:1", send(0x13, noise(200))},
      {send(0x41), "SLEEP:1"},
      {"<START:", send(0x11)},
  };
  for (const Texts& lines : cases) {
    SCOPED_TRACE(lines.back());
    EXPECT_EQ(play(lines), 10);
    EXPECT_EQ(sent(), Texts{});
    EXPECT_EQ(printed, shouted(" WRONG FILE FORMAT "));
    EXPECT_EQ(progress(), Texts{});
    expectEnded();
  }

  const std::string largest = noise(kMostData);
  const Texts script{send(0x41), "SLEEP:1", send(0x13, largest), "END>"};
  EXPECT_EQ(play(script), 152);
  restartReader();
  EXPECT_EQ(play(script), 0);
  EXPECT_EQ(sent(), (Texts{"C7-41", "C7-13 " + largest}));
}

TEST_F(ScriptLoader, AnUpdateThatFailedInTheLoaderCanBeRunAgain) {
  const std::string block = noise(200);
  const Texts script{"<START:",         send(0x41), wait(), "SLEEP:5000",
                     send(0x13, block), wait(),     "END>"};
  EXPECT_EQ(play(script), 152);
  restartReader();
  // Two replies are needed because the refused command is sent a second time before the update
  // gives up.
  reader().once("C7-13", {status(0x10)});
  reader().once("C7-13", {status(0x10)});
  EXPECT_EQ(play(script), 0xD10);
  EXPECT_FALSE(fwInitialized);
  // These two calls discard what the failed run left, so that the checks below see the new run
  // alone.
  sent();
  progress();

  // The reader stays in its loader, and says so.
  reader().on("C7-41", {status(0x03)});
  // The second round shows that a completed run leaves no place to resume behind: it starts at
  // C7-41 again.
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(play(script), 0) << call;
    EXPECT_EQ(sent(), (Texts{"C7-41", "C7-41", "C7-13 " + block}));
    // The second C7-41 follows the first after 200 ms; there is no wait for a restart.
    EXPECT_EQ(took, 50 + 200 + 50 + 200);
    // The lines after the restart begin at 287 and 805 of 944 bytes.
    EXPECT_EQ(progress(), (Texts{"31/100", "89/100", "100/100"}));
    EXPECT_EQ(fwDeviceType, 0);
    expectEnded();
  }

  // Without a restart in the script, the next line follows.
  EXPECT_EQ(play({send(0x41), wait(), send(0x13, block), "END>"}), 0);
  EXPECT_EQ(sent(), (Texts{"C7-41", "C7-41", "C7-13 " + block}));
}

TEST_F(ScriptLoader, AnUpdateRunsAgainToItsEndAfterEveryFailureInTheLoader) {
  const std::string block = noise(200), other = noise(10);
  const Texts script{"<START:",         send(0x41), wait(),    "SLEEP:5000",
                     send(0x13, block), wait(),     send(0x16)};
  // `sends` is how often C7-13 goes out before the run fails. A mismatch is found in a reply that
  // did arrive, so there is one send; a second queued reply would be left over for the run that
  // has to succeed.
  struct Fault {
    const char* name;
    Replies replies;
    int result;
    int sends = 2;
  };
  const Fault failures[] = {
      {"mismatch", {ok(other)}, 10, 1},
      {"refused", {status(0x10)}, 0xD10},
      {"silence", {}, 10},
      {"short", {cutShort()}, 10},
  };
  for (const Fault& failure : failures) {
    EXPECT_EQ(play(script), 152) << failure.name;
    restartReader();
    for (int send = 0; send < failure.sends; ++send) reader().once("C7-13", failure.replies);
    EXPECT_EQ(play(script), failure.result) << failure.name;
    EXPECT_FALSE(fwInitialized);
    sent();
    progress();
    reader().once("C7-41", {status(0x03)});
    reader().once("C7-41", {status(0x03)});
    EXPECT_EQ(play(script), 0) << failure.name;
    EXPECT_EQ(sent(), (Texts{"C7-41", "C7-41", "C7-13 " + block, "C7-16"})) << failure.name;
    EXPECT_EQ(fwDeviceType, 0);
    expectEnded();
  }
}

TEST_F(ScriptLoader, LeavingTheLoaderEndsTheScriptUnlessTheCommandIsLost) {
  reader().on("C7-16", Replies{});
  EXPECT_EQ(play({send(0x16), send(0x11), "SEND:junk"}), 0);
  EXPECT_EQ(sent(), Texts{"C7-16"});
  // The lost reply is waited for one second and then taken as success, because a reader that
  // leaves its loader may not answer.
  EXPECT_EQ(took, 50 + 200 + 1000);

  reader().failWrites();
  EXPECT_EQ(play({send(0x16)}), 10);
  EXPECT_EQ(progress(), (Texts{"100/100", "100/100 failed 000A"}));
}

TEST_F(ScriptLoader, WaitsForRepliesAsTheScriptsHaveSaid) {
  // Measures how long one try of an unanswered command waits. The command comes last and is sent
  // twice, so the time is halved, after 250 ms have been taken off for each answered 0x11 before
  // it.
  const auto waitsFor = [&](Texts lines, uint8_t sub) {
    SetUp();
    reader().on("C7-" + be(sub, 1), Replies{});
    lines.insert(lines.end(), {send(sub, "AA"), "END>"});
    const auto pauses = 250 * std::ranges::count(lines, send(0x11, "AA"));
    EXPECT_EQ(play(lines), 10);
    expectEnded();
    // Rounding down to a multiple of 500 removes the short pauses around the tries: 6,500 ms would
    // give 3,250 and then 3,000.
    return (took - pauses) / 2 / 500 * 500;
  };
  EXPECT_EQ(waitsFor({}, 0x12), 3000);
  EXPECT_EQ(waitsFor({send(0x11, "AA")}, 0x12), 1000);
  EXPECT_EQ(waitsFor({"TIMEOUT:10", send(0x11, "AA")}, 0x12), 3000);
  EXPECT_EQ(waitsFor({}, 0x15), 7000);
  EXPECT_EQ(waitsFor({"TIMEOUT: 9000"}, 0x15), 9000);
  // These are the lines that gave 1,000 above. The TIMEOUT of the script before this one still
  // holds, so moving these calls changes the results.
  EXPECT_EQ(waitsFor({send(0x11, "AA")}, 0x12), 9000);
}

TEST_F(ScriptLoader, ATailRecordGetsTimeAndItsReplyIsNotCompared) {
  Texts lines(19, "a remark");
  lines.insert(lines.end(), {send(0x43, noise(260)), wait("AA"), "END>"});
  EXPECT_EQ(play(lines), 10) << "on line 20 it is a head record";

  lines.insert(lines.begin(), "");
  reader().once("C7-43", {ok().after(6900ms)});
  EXPECT_EQ(play(lines), 0);
  EXPECT_NEAR(static_cast<double>(took), 50 + 2000 + 6900 + 3000 + 200, 15);

  lines.insert(lines.end() - 1, {send(0x11), wait("AA")});
  EXPECT_EQ(play(lines), 10) << "the next reply is compared again";
}

TEST_F(ScriptLoader, ProgressOfATinyScriptStaysWithinAHundred) {
  // The remark begins at 8 of 15 bytes.
  const Texts tiny{"SLEEP:1", "x", "END>"};
  EXPECT_EQ(play(tiny), 152);
  EXPECT_EQ(play(tiny), 0);
  // The size is below 100, so a hundredth of it would be 0 in whole numbers; the figure is 8 * 100
  // / 15 = 53 instead.
  EXPECT_EQ(progress(), (Texts{"53/100", "100/100"}));

  // For larger scripts the figures are the offset divided by a hundredth of the size, in whole
  // numbers: 287 of 944 bytes gives 287 / 9 = 31. Here the size is 166 and the divisor 1, so
  // offset 159 would give 159 and is held at 100.
  const Texts small{std::string(150, 'x'), "SLEEP:1", "x", "END>"};
  EXPECT_EQ(play(small), 152);
  EXPECT_EQ(play(small), 0);
  EXPECT_EQ(progress(), (Texts{"100/100", "100/100"}));
}

TEST_F(ScriptLoader, ResumesOnlyOnTheReaderThatRestarted) {
  const Texts script{send(0x41), "SLEEP:1", send(0x11), "END>"};
  EXPECT_EQ(play(script), 152);
  connect(NVK_DEVICE_BRAMWAY_III);
  // Another type of reader does not take over the place reached before; it starts with C7-41 and
  // stops at the SLEEP itself.
  EXPECT_EQ(play(script), 152);
  connect(NVK_DEVICE_VAQ2);
  // This type does go on from the place that the previous one reached, so C7-11 is its only
  // request.
  EXPECT_EQ(play(script), 0);
  EXPECT_EQ(sent(), Texts{"C7-11"});

  // A reader that was found in its loader gets all of a script that has no restart.
  fwInitialized = true;
  EXPECT_EQ(play({send(0x12), "END>"}), 0);
  EXPECT_EQ(sent(), Texts{"C7-12"});
}

TEST(ScriptChain, FollowsTheTransitionOfAResult) {
  // The entries are tried in order. The one for 7 stands behind the one for -1 and is not reached,
  // so result 7 yields no next script. "lost" names a script that is not in the table.
  const ScriptRecord table[] = {
      {"first", {{0, "second"}, {10, ""}, {152, "lost"}, {-1, ""}, {7, "second"}}},
      {"second", {{1, ""}, {2, ""}, {3, ""}, {4, ""}, {5, "first"}}},
  };
  const struct {
    int from, result, code, to;
    // A name that can't be found is still copied to `next`, while the index becomes 2, the number
    // of scripts, and the code 10. Starting from index 2 fails as well, but leaves `next` as it
    // was.
    const char* next;
  } cases[] = {{0, 0, 0, 1, "second"},    {0, 10, 0, 0, ""},     {0, 152, 10, 2, "lost"},
               {0, 7, 0, 0, ""},          {1, 5, 0, 0, "first"}, {1, 6, 0, 1, ""},
               {2, 0, 10, 2, "untouched"}};
  for (const auto& [from, result, code, to, name] : cases) {
    int current = from;
    char next[20] = "untouched";
    EXPECT_EQ(getNextScript(table, &current, 2, result, next), code);
    EXPECT_EQ(current, to);
    EXPECT_STREQ(next, name);
  }
  EXPECT_EQ(getNextScript(nullptr, nullptr, 2, 0, nullptr), 10);
}

}  // namespace
}  // namespace nvk::test
