/*
 * Plays firmware updates to a simulated reader and checks the commands sent, the progress reported
 * and the codes returned. A kernel file goes out in blocks within one call. A script takes two
 * calls: the first ends with ZRG_STATUS_LOADER_STARTED, the reader is unplugged, replugged and
 * selected again, and a second call with the same script sends the rest. Reading the sent commands
 * also clears them, so each check covers only what came since the last.
 */
#include "tests/harness/sdk_test.h"

namespace nvk::test {
namespace {

using namespace sim;

/// The step and the status of a progress report.
using Report = std::pair<int, int>;

class Firmware : public SdkTest {
 protected:
  /// A serial script: bare frames, each line ended by a NUL.
  static In scriptOf(const Texts& lines) {
    std::string text;
    for (const std::string& line : lines) text += ascii(line) + "00";
    return In{text};
  }

  static int update(const In& script) {
    return device_updateFirmware(script.data(), script.length(), "update.txt", 0, nullptr, 0);
  }

  // Both changes of the plug are reported through winCallback, the removal before the return, and
  // only then can the device be selected again for the second call.
  void restartReader(int type) {
    unplug(reader());
    winCallback(0);
    replug(reader());
    winCallback(1);
    ASSERT_EQ(device_setCurrentDevice(type), 1);
  }

  // C7-41 is the command after which the first call stops; C7-13 belongs to the second call.
  const Texts lines{
      "<START:RS232", "SEND:" + zrgFrame(0xC7, 0x41),         "WAIT:" + zrgFrame(0xC7, 0),
      "SLEEP:10",     "SEND:" + zrgFrame(0xC7, 0x13, "F00D"), "WAIT:" + zrgFrame(0xC7, 0),
      "END>"};
};

TEST_F(Firmware, AKernelFileArrivesWholeWithProgress) {
  connect(NVK_DEVICE_VAQ2);
  device_registerFWCallBk([](int, int kind, int current, int total, int status) {
    if (kind == FW_EVENT_STEP && status == FW_STEP_DONE) events<int>().push(100 * current / total);
  });
  Buffer image(7000);
  // The pattern repeats every 251 bytes, so blocks of a power-of-two size that were swapped or
  // sent twice would show in the comparison.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i % 251);

  ASSERT_EQ(device_updateFirmware(image.data(), 7000, "vcps_l2.fm", 0, nullptr, 0), 0);

  std::string arrived;
  const std::string blockStart = "C7-14 02000000";
  for (const std::string& request : sent()) {
    if (request.starts_with(blockStart)) arrived += request.substr(blockStart.size());
  }
  EXPECT_EQ(arrived, hex(image));
  for (const int percent : {25, 50, 75, 100}) EXPECT_EQ(events<int>().poll(), percent);
}

TEST_F(Firmware, AScriptGoesOnAfterTheReaderHasRestarted) {
  connect(NVK_DEVICE_BRAMWAY_III);
  const In script{ascii("<START:RS232") + "00" + ascii("SEND:" + zrgFrame(0xC7, 0x41)) + "00" +
                  ascii("SLEEP:10") + "00" + ascii("SEND:" + zrgFrame(0xC7, 0x13, "F00D")) + "00" +
                  ascii("END>") + "00"};
  const auto update = [&] {
    return device_updateFirmware(script.data(), script.length(), "update.txt", 0, nullptr, 0);
  };

  ASSERT_EQ(update(), ZRG_STATUS_LOADER_STARTED);
  unplug(reader());
  winCallback(0);
  replug(reader());
  winCallback(1);
  ASSERT_EQ(device_setCurrentDevice(NVK_DEVICE_BRAMWAY_III), 1);

  EXPECT_EQ(update(), 0);
  EXPECT_EQ(sent(), (Texts{"C7-41", "C7-13 F00D"}));
}

TEST_F(Firmware, AScriptThatWouldRestartTheReaderTwiceIsRefusedBeforeAnyCommand) {
  connect(NVK_DEVICE_BRAMWAY_III);
  Texts twice = lines;
  // The lines go in ahead of END>, giving the script a second SLEEP with a SEND after it.
  twice.insert(twice.end() - 1, {"SLEEP:10", "SEND:" + zrgFrame(0xC7, 0x13, "BEEF")});
  EXPECT_EQ(update(scriptOf(twice)), 10);
  EXPECT_EQ(sent(), Texts{});

  // Lines after the end are never played.
  Texts trailing = lines;
  trailing.push_back("SLEEP:10");
  ASSERT_EQ(update(scriptOf(trailing)), ZRG_STATUS_LOADER_STARTED);
  restartReader(NVK_DEVICE_BRAMWAY_III);
  EXPECT_EQ(update(scriptOf(trailing)), 0);
  EXPECT_EQ(sent(), (Texts{"C7-41", "C7-13 F00D"}));
}

TEST_F(Firmware, ARefusedScriptLeavesTheUpdateUnderWayToBeFinished) {
  connect(NVK_DEVICE_BRAMWAY_III);
  const In whole = scriptOf(lines);
  ASSERT_EQ(update(whole), ZRG_STATUS_LOADER_STARTED);
  restartReader(NVK_DEVICE_BRAMWAY_III);
  ASSERT_EQ(sent(), Texts{"C7-41"});

  // Without its END> line the script is refused with 10, yet the pending update must survive: the
  // whole script then sends only C7-13, not C7-41 again.
  Texts cut = lines;
  cut.pop_back();
  EXPECT_EQ(update(scriptOf(cut)), 10);
  EXPECT_EQ(sent(), Texts{});

  EXPECT_EQ(update(whole), 0);
  EXPECT_EQ(sent(), Texts{"C7-13 F00D"});
}

TEST_F(Firmware, AScriptUpdateThatFailedInTheLoaderRunsAgainToItsEnd) {
  connect(NVK_DEVICE_BRAMWAY_III);
  const In whole = scriptOf(lines);
  ASSERT_EQ(update(whole), ZRG_STATUS_LOADER_STARTED);
  restartReader(NVK_DEVICE_BRAMWAY_III);
  device_registerFWCallBk([](int, int, int current, int, int status) {
    events<Report>().push({current, status});
  });
  // The command is sent twice before the update gives up, so both tries must be refused. The
  // status 0x10 then comes back as 0xD10.
  reader().once("C7-13", {status(0x10)});
  reader().once("C7-13", {status(0x10)});
  ASSERT_EQ(update(whole), 0xD10);
  EXPECT_EQ(events<Report>().poll(), Report(100, 0xD10));

  // The reader is still in its loader, and answers so.
  reader().on("C7-41", {status(0x03)});
  EXPECT_EQ(update(whole), 0);
  // The first three come from the start and the two refused tries. After that failure the script
  // begins again at C7-41, which is sent twice while the reader answers 0x03, and goes on to C7-13
  // without another restart.
  EXPECT_EQ(sent(), (Texts{"C7-41", "C7-13 F00D", "C7-13 F00D", "C7-41", "C7-41", "C7-13 F00D"}));
  Report last;
  while (const auto event = events<Report>().poll()) last = *event;
  EXPECT_EQ(last, Report(100, 43));
}

}  // namespace
}  // namespace nvk::test
