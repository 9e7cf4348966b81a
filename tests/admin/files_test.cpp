#include <filesystem>

#include "tests/admin/file_packets.h"
#include "tests/harness/command_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using Files = CommandTest;

constexpr uint8_t kMore = 0x63;

int transfer(const std::string& file) {
  return device_transferFile("f.bin", 5, reinterpret_cast<const uint8_t*>(file.data()),
                             static_cast<int>(file.size()));
}

int readSd(int offset, int length, Out& out) {
  return device_readFileFromSD("d", 1, "f", 1, offset, length, BYTES);
}

Reply freeSpace(std::string_view bytes) { return ok(field(bytes) + field("7")); }

std::string piece(size_t number, std::string_view flag, std::string_view content) {
  return field(std::to_string(number)) + field(flag) + ascii(content);
}

std::string sdRequest(std::string_view offset, std::string_view length) {
  return "83-39 " + field("d") + field("f") + field(offset) + ascii(length);
}

TEST_F(Files, CommandsSendTheirBytes) {
  expectCommands({
      {{20}, CALL(device_createDirectory("dir/", 3)), "83-25" + field("dir")},
      {{20, 23}, CALL(device_deleteDirectory("dir", 3)), "83-26" + field("dir")},
      {{23}, CALL(device_deleteDirectory(nullptr, 0)), "83-26 00"},
      {{20, 23}, CALL(device_deleteFile("f", 1)), "83-1F 6600"},
      {{23}, CALL(device_playAudio("f", 1, 1)), "61-31 6600 01"},
      {{23}, CALL(device_stopAudio()), "61-30"},
      {{23}, CALL(device_setAudioVolume(20)), "61-32 14"},
  });
  device_toSDCard(1);
  expectCommands({{{23}, CALL(device_deleteFile("f", 1)), "83-34 6600"}});
}

TEST_F(Files, ServesItsReadersOnly) {
  int number = 0;
  expectServices({
      {CALL(device_getDriveFreeSpace(&number, &number)), 147, {20}, 2},
      {CALL(device_createDirectory("d", 1)), 147, {20}, 2},
      {CALL(device_listDirectory("d", 1, 0, 0, TEXT)), 147, {20, 23}, 2},
      {CALL(transfer("x")), 147, {20, 23}, 2},
      {CALL(device_deleteFile("f", 1)), 147, {20, 23}, 2},
      {CALL(device_queryFile("", 0, "f", 1, &number, BYTES, TEXT)), 147, {}, 2},
      {CALL(readSd(0, 1, out)), 147, {}, 2},
      {CALL(device_stopAudio()), 147, {23}, 2},
      {CALL(device_outputLog("log", 3)), 147, {23}, 2, {{23, kUxaSideTypes}}},
  });
}

TEST_F(Files, RefusesBadArgumentsAndBusyReaders) {
  const std::string name(128, 'n');
  int exists = 0;
  expectRefusals(
      kTz7190, 5,
      {CALL(device_listDirectory(nullptr, 1, 0, 0, TEXT)),
       CALL(device_listDirectory("d", 1, 2, 0, TEXT)), CALL(device_deleteDirectory("d", -1)),
       CALL(device_deleteFile("f", 0)), CALL(transfer("")),
       CALL(device_transferFile(name.c_str(), 128, out.data(), 1)),
       CALL(device_queryFile(name.c_str(), 33, "f", 1, &exists, BYTES, TEXT)),
       CALL(device_queryFile("", 0, "f", 1, &exists, out.data(), nullptr, TEXT)),
       CALL(device_readFileFromSD("", 0, name.c_str(), 33, 0, 1, BYTES)), CALL(readSd(-1, 1, out)),
       CALL(readSd(0, 100'000'000, out)), CALL(device_playAudio("f", 1, 2)),
       CALL(device_setAudioVolume(21)), CALL(device_outputLog("log", 0))});

  // A name that ends before its first character would be sent empty.
  expectRefusals(
      kTz7190, 5,
      {CALL(device_transferFile("\0.bin", 5, out.data(), 1)), CALL(device_deleteFile("\0.bin", 5)),
       CALL(device_queryFile("d", 1, "\0", 1, &exists, BYTES, TEXT)),
       CALL(device_readFileFromSD("d", 1, "\0f", 2, 0, 1, BYTES))});

  const FlagScope swipe{isMSRBusy};
  expectRefusals(kTz7190, 151, {CALL(readSd(0, 1, out))});
  expectRefusals(kTz7190, 148, {CALL(device_outputLog("log", 3))});
  EXPECT_FALSE(std::filesystem::exists("log"));
}

TEST_F(Files, TransfersToATz9120ThatHasTheSpace) {
  use(20).on("83-23", {freeSpace("2001")});
  for (const auto& [size, flags] : {std::pair{2000, "3"}, {2001, "21"}}) {
    Texts expected = packetsOf("83-24", "f.bin", sampleFile(size), 2000, flags);
    expected.insert(expected.begin(), "83-23");
    EXPECT_EQ(transfer(sampleFile(size)), 0);
    EXPECT_EQ(sent(), expected);
  }
  EXPECT_EQ(transfer(sampleFile(2002)), 153);
  EXPECT_EQ(transfer(sampleFile(461'001)), 5);
  EXPECT_EQ(sent(), Texts{"83-23"});

  int first = 0;
  int second = 0;
  reader().once("83-23", {freeSpace(" 8000000000")});
  EXPECT_EQ(device_getDriveFreeSpace(&first, &second), 0);
  EXPECT_EQ(std::pair(first, second), std::pair(INT_MAX, 7));
}

TEST_F(Files, LargeFilesNeedTheSdCardOrGenerationThree) {
  const std::string file = sampleFile(65'537);
  const std::string flags = "2" + repeat("0", 64) + "1";
  use(23);
  EXPECT_EQ(transfer(file), 5);

  device_toSDCard(1);
  EXPECT_EQ(transfer(file), 0);
  EXPECT_EQ(sent(), packetsOf("83-33", "f.bin", file, 1000, flags));

  device_toSDCard(0);
  device_setVAQGen(3);
  EXPECT_EQ(transfer(file), 0);
  EXPECT_EQ(sent(), packetsOf("83-24", "f.bin", file, 1000, flags));
}

TEST_F(Files, TransferEndsAtABlockThatIsRefusedOrUnanswered) {
  use(23);
  for (const auto& [reply, result] : {std::pair{Replies{status(0x0A)}, 0x0A}, {Replies{}, 10}}) {
    reader().once("", {ok()});
    reader().once("", reply);
    EXPECT_EQ(transfer(sampleFile(2500)), result);
    EXPECT_EQ(sent().size(), 2U);
  }
  expectIdle();
}

TEST_F(Files, ListsDirectories) {
  const Call own = CALL(device_listDirectory(nullptr, 0, 1, 0, TEXT));
  const Call card = CALL(device_listDirectory("d", 1, 0, 1, TEXT));
  const std::string ownRequest = "83-22 313000 00";
  const Replies pieces{status(kMore, piece(1, "2", "a,")), ok(piece(2, "0", "b,")).after(90ms),
                       ok(piece(13, "1", "c"))};
  expectQueries({
      {20, card, "83-22 303000" + field("SD://d"), {ok(ascii("a,b"))}, 0, ascii("a,b"), 4},
      {20, own, ownRequest, {ok(ascii("a,b"))}, 146, "", 3},
      {20, own, ownRequest, {ok()}, 0, ascii("{EMPTY}"), 8},
      {20, own, ownRequest, {ok()}, 146, "", 7},
      {23, card, "83-35 303000" + field("d"), pieces, 0, ascii("a,b,c"), 5},
      {23, own, ownRequest, pieces, 146, "", 4},
      {23, own, ownRequest, {ok(piece(1, "3", ""))}, 0, ascii("{EMPTY}")},
      {23, own, ownRequest, {pieces[0]}, 10},
      {23, own, ownRequest, {pieces[0], status(0x0A)}, 0x0A},
      {23, own, ownRequest, {ok(field("1"))}, 10},
  });
}

TEST_F(Files, AReplyThatDoesNotFitLeavesNoFrameForTheNextCommand) {
  use(kTz7190).on("83", {status(kMore, piece(4, "2", "ab")), ok(piece(4, "1", "cd"))});
  reader().on("83-1F", {status(0x0A)});
  Out out{1};
  EXPECT_EQ(device_listDirectory("d", 1, 0, 0, TEXT), 146);
  EXPECT_EQ(device_deleteFile("f", 1), 0x0A);
  EXPECT_EQ(readSd(0, 4, out), 146);
  EXPECT_EQ(device_deleteFile("f", 1), 0x0A);
}

TEST_F(Files, QueriesAFile) {
  int exists = -1;
  Out info{6};
  Out text{4};
  const auto query = [&] {
    return device_queryFile("d", 1, "f", 1, &exists, info.data(), &info.length, text.chars(),
                            &text.length);
  };
  use(kTz7190).on("83-32 6400 6600", {ok("01 240531235958" + field("123"))});
  EXPECT_EQ(query(), 0);
  EXPECT_EQ(exists, 1);
  EXPECT_EQ(info.hex(), "240531235958");
  EXPECT_STREQ(text.chars(), "123");
  EXPECT_EQ(query(), 146) << "the length of the text leaves no room for its NUL";

  device_toSDCard(1);
  reader().once("83-36 6400 6600", {ok("01 2405")});
  EXPECT_EQ(query(), 10);
  EXPECT_EQ(query(), 0);
  EXPECT_EQ(std::tuple(exists, info.length, text.length), std::tuple(0, 0, 0));
}

TEST_F(Files, ReadsFromTheSdCardBlockByBlock) {
  const std::string file = sampleFile(8001);
  const auto part = [&](size_t from, size_t count) {
    return piece(file.size(), "0", file.substr(from, count));
  };
  const Texts requests{sdRequest("5", "4000"), sdRequest("4005", "4000"), sdRequest("8005", "1")};
  use(kTz7190).on(requests[0], {ok(part(0, 4000))});
  reader().on(requests[1], {status(kMore, part(4000, 1000)),
                            status(kMore, part(5000, 1000)).after(900ms), ok(part(6000, 2000))});
  reader().on(requests[2], {ok(part(8000, 1))});

  Out out{8001};
  EXPECT_EQ(readSd(5, 8001, out), 0);
  EXPECT_EQ(out.text(), file);
  EXPECT_EQ(sent(), requests);
  expectIdle();
}

// A block answered with no data is the end of the file; a block that breaks off is a hole.
TEST_F(Files, SdReadNeverReportsAHoleAsSuccess) {
  const Reply whole = ok(piece(4, "3", "ab"));
  const Reply begun = status(kMore, piece(4, "2", "ab"));
  const std::string cutShort = sim::zrgFrame(0x83, 0, piece(4, "3", repeat("a", 99))).substr(0, 80);
  const struct {
    Replies first, second;
    int result;
    std::string read;
  } cases[] = {
      {{status(0x0A)}, {whole}, 0x0A, ""},
      {{whole}, {status(0x0A)}, 0, "ab"},
      {{begun, ok()}, {whole}, 0, "abab"},
      {{}, {whole}, 10, ""},
      {{whole}, {}, 10, ""},
      {{ok()}, {whole}, 0, ""},
      {{whole}, {ok()}, 0, "ab"},
      {{begun}, {whole}, 10, ""},
      {{raw(cutShort)}, {whole}, 10, ""},
      {{ok(piece(201, "3", "ab"))}, {whole}, 146, ""},
      {{begun, ok(piece(4, "1", "cde"))}, {whole}, 146, ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(&row - cases);
    use(kTz7190).once("", row.first);
    reader().once("", row.second);
    Out out{200};
    EXPECT_EQ(readSd(0, 4001, out), row.result);
    EXPECT_EQ(out.text(), row.read);
  }
}

TEST_F(Files, AppendsTheReadersLog) {
  const Reply begun = status(kMore, ascii("a"));
  const std::tuple<Replies, int, std::string> cases[] = {
      {{begun, status(kMore, "00").after(900ms), ok(ascii("b"))}, 0, std::string{"a\0b", 3}},
      {{begun, status(0x0A)}, 0x0A, "a"},
      {{begun}, 99, "a"},
      {{begun, ok(ascii("b")).in(Reports::kUxa)}, 10, "a"},  // It breaks off.
      {{}, 10, ""}};
  use(23);
  std::string expected;
  for (const auto& [replies, result, added] : cases) {
    reader().once("4C-48", replies);
    EXPECT_EQ(device_outputLog("log", 3), result);
    EXPECT_EQ(contentOf("log"), expected += added);
  }
  EXPECT_EQ(modeOf("log"), 0600U);

  reader().once("4C-48", {ok(ascii("a"))});
  EXPECT_EQ(device_outputLog("/dev/full", 9), 10);
  EXPECT_EQ(printedBy([] { EXPECT_EQ(device_outputLog("no/log", 6), 10); }),
            "Could not open file no/log\n");
  expectIdle();
}

/// A reader that never ends its reply: after `first`, the same frame every 50 ms, for far longer
/// than any wait of the library.
Replies endless(const Reply& first, const Reply& next) {
  Replies replies{first};
  replies.insert(replies.end(), 400, next.after(50ms));
  return replies;
}

TEST_F(Files, AReaderThatNeverEndsItsReplyDoesNotHoldTheCaller) {
  sdkWaitTime = 5;
  const Seconds limit{5};
  const Reply listed = status(kMore, piece(1, "2", "a,"));
  const Reply announced = status(kMore, piece(4000, "2", "ab"));
  const struct {
    const char* what;
    int type;
    Call call;
    Replies replies;
    int result;
    bool atLimit;  ///< Else it ends well before.
  } cases[] = {
      {"listing", 23, CALL(device_listDirectory("d", 1, 0, 0, TEXT)), endless(listed, listed), 10,
       true},
      {"listing past the capacity", 23, CALL(device_listDirectory("d", 1, 0, 0, TEXT)),
       endless(listed, listed), 146, false},
      {"SD block past its count", kTz7190, CALL(readSd(0, 4000, out)),
       endless(status(kMore, piece(4, "2", "ab")), status(kMore, piece(4, "0", "ab"))), 146, false},
      {"SD block of empty frames", kTz7190, CALL(readSd(0, 4000, out)),
       endless(announced, status(kMore, piece(4000, "0", ""))), 10, true},
      {"reader log", 23, CALL(device_outputLog("log", 3)),
       endless(status(kMore, ascii("a")), status(kMore, ascii("a"))), 10, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    use(row.type).once("", row.replies);
    Out out{row.atLimit ? 4096 : 8};
    int result = -1;
    const Millis took = durationOf([&] { result = row.call.run(out); });
    EXPECT_EQ(result, row.result);
    if (row.atLimit) {
      EXPECT_GE(took, limit);
      EXPECT_LE(took, limit + 1s);
    } else {
      EXPECT_LT(took, limit);
    }
  }
}

TEST_F(Files, ReadsTheVolume) {
  uint8_t volume = 0;
  use(23).once("61-32", {ok("0C")});
  EXPECT_EQ(device_getAudioVolume(&volume), 0);
  EXPECT_EQ(device_getAudioVolume(&volume), 10);
  EXPECT_EQ(volume, 12);
}

TEST_F(Files, NamesTheCrashDump) {
  Out name{100};
  EXPECT_EQ(device_setCoreDumpLogFile("dump.txt", 4), 0);
  EXPECT_EQ(device_setCoreDumpLogFile(std::string(100, 'x').c_str(), 100), 10);
  EXPECT_EQ(getCoreDumpLogFile(name.chars(), name.length), 0);
  EXPECT_STREQ(name.chars(), "dump");
}

}  // namespace
}  // namespace nvk::test
