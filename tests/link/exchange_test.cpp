/*
 * Sends commands through the ZRG, UXA and EJK exchanges and checks what goes out, what comes back
 * and how long it takes. A test connects a reader type, scripts its answers with on() or once(),
 * runs an exchange and compares the code, the reply and the requests or raw reports that the
 * reader took. Frames that were waiting, bad replies, failed writes and refused input are covered
 * as well. Global flags such as s_stopThread and RK9PassThroughModeOn steer the exchanges;
 * FlagScope raises one until its scope ends, and expectIdle() checks that nothing stays busy.
 */
#include "link/exchange.h"

#include "support/hex.h"
#include "support/worker.h"
#include "tests/harness/reader_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using Exchange = ReaderTest;

// The first byte of each report in hexadecimal, which shows how a frame was split.
Texts markersOf(const std::vector<Buffer>& reports) {
  Texts markers;
  for (const Buffer& report : reports) markers.push_back(be(report.front(), 1));
  return markers;
}

TEST_F(Exchange, ZrgFramesCrossReportBoundariesBothWays) {
  // The reader echoes the data, so the reply has the size of the command and crosses the same
  // boundaries.
  connect(NVK_DEVICE_TZ2140_USB).on("", [](const Request& request) {
    return Replies{ok(hex(request.data))};
  });
  // A report carries 63 bytes of a frame. Marker 01 is a frame in one report; otherwise 02 opens
  // it, 03 continues it and 04 ends it. A frame of 130 bytes goes as 63, 63 and 4, hence 02, 03,
  // 04.
  const struct {
    size_t frameSize;
    Texts markers;
  } cases[] = {{16, {"01"}}, {63, {"01"}}, {64, {"02", "04"}}, {130, {"02", "03", "04"}}};

  for (const auto& [frameSize, markers] : cases) {
    // A ZRG frame puts 16 bytes around its data.
    const In data{repeat("A5", frameSize - 16)};
    Out out;
    EXPECT_EQ(DoZRGCMD_str(0x60, 0x04, data.data(), data.length(), out.data(), &out.length, 3), 0);
    EXPECT_EQ(out.hex(), sim::zrgFrame(0x60, 0x00, hex(data)));
    EXPECT_EQ(markersOf(reader().takeReports()), markers);
  }
}

TEST_F(Exchange, UxaFramesCrossReportBoundariesBothWays) {
  const std::string data = repeat("5A", 64);
  connect(NVK_DEVICE_TESSOLY_HID).on("", {ack(data + data)});
  Out out;
  EXPECT_EQ(DoUXACMD_str(data.c_str(), out.data(), &out.length), 0);
  EXPECT_EQ(out.hex(), "06" + data + data);
  EXPECT_EQ(sent(), Texts{data});
  // Here the marker holds the count of bytes. The 64 data bytes and 6 around them make 70: BF is
  // 0x80 plus 63, with more to follow, and 07 is the last seven.
  EXPECT_EQ(markersOf(reader().takeReports()), (Texts{"BF", "07"}));
}

TEST_F(Exchange, EjkFramesCrossReportBoundariesBothWays) {
  const std::string command = "5222" + repeat("11", 15);
  for (const int type : {NVK_DEVICE_GRAVIK2_HID, NVK_DEVICE_GRAVIK2_KB}) {
    // This reply's LRC is 00, which must not be taken for padding.
    connect(type).on("EJK 5222", {raw("06 02 4142434445464741 03 00")});
    Out out;
    EXPECT_EQ(DoEJKCMD_str(command.c_str(), out.data(), &out.length), 0);
    EXPECT_EQ(out.hex(), plain("06 02 4142434445464741 03 00"));
    EXPECT_EQ(sent(), Texts{"EJK " + command});
    // The frame has 20 bytes: 02, the 17 of the command, 03 and the LRC. In reports of 8 bytes
    // that takes three.
    EXPECT_EQ(reader().takeReports().size(), 3U);
  }
}

TEST_F(Exchange, PassThroughCarriesUxaFramesInZrgReports) {
  connect(NVK_DEVICE_VAQ2).on("784601", {ack("41")});
  // With this flag up a UXA frame travels in ZRG reports. Its 9 bytes get marker 01, where a UXA
  // report would carry the count, 09.
  RK9PassThroughModeOn = true;
  EXPECT_EQ(hex(exchangeUxa("784601"_hex).bytes), "0641");
  EXPECT_EQ(markersOf(reader().takeReports()), Texts{"01"});
}

TEST_F(Exchange, OtherZrgFormsGoOutOnceAsTheyAre) {
  connect(NVK_DEVICE_BRAMWAY_III).on("", {zrg(0x18, 0x04)});
  const In data{"AB"};
  Out first, second, third{1024};
  EXPECT_EQ(DoZRGP1CMD_str(0x18, 0x01, 0x0A, 0x0B, first.data(), &first.length, 3), 0);
  EXPECT_EQ(DoZRGP3CMD_str(0x18, 0x01, data.data(), 1, second.data(), &second.length, 3), 0);
  EXPECT_EQ(DoDirectZRGCMD_str("C0FFEE", third.data(), &third.length), 0);
  EXPECT_EQ(sent(), (Texts{"P1 18-01 0A0B", "P3 18-01 AB", "RAW C0FFEE"}));
  for (const Out& out : {first, second, third}) EXPECT_EQ(out.hex(), sim::zrgFrame(0x18, 0x04));

  reader().on("RAW", {raw("0102")});
  // The answer to raw bytes is handed back as it came, even when it is no ZRG frame.
  EXPECT_EQ(hex(exchangeZrg({0, 0}, "C0FFEE"_hex).bytes), "0102");
}

TEST_F(Exchange, AProtocol3CommandHearsItsProtocol3Reply) {
  const std::string reply = zrgProtocol3Frame(0x18, 0x00, "0102");
  // The first reply belongs to command 19 and must be passed over, although it has the right
  // protocol.
  connect(NVK_DEVICE_BRAMWAY_III).on("P3 18-01", {raw(zrgProtocol3Frame(0x19, 0x00)), raw(reply)});
  const In data{"AB"};
  Out out;
  EXPECT_EQ(DoZRGP3CMD_str(0x18, 0x01, data.data(), 1, out.data(), &out.length, 3), 0);
  EXPECT_EQ(out.hex(), reply);
}

TEST_F(Exchange, WhatWasWaitingBeforeACommandIsNotItsReply) {
  const struct {
    int type;
    Reply answer;
    Replies waiting;
    std::function<std::string()> exchange;
    std::string reply;
    std::string logged;  ///< The line for the last frame that was dropped.
  } cases[] = {
      {NVK_DEVICE_TZ2140_USB,
       ok("AA"),
       {zrg(0x18, 0x00, "0BAD"), zrg(0xF2, 0x00, "01"), zrg(0x02, 0x0C)},
       [] {
         return hex(exchangeZrg({0x18, 0x01}).data());
       },
       "AA",
       "dropped: command 02, status 0C\n"},
      {NVK_DEVICE_TESSOLY_HID,
       ack("AA"),
       {uxa("060BAD"), uxa("151234")},
       [] { return hex(exchangeUxa("78"_hex).bytes); },
       "06AA",
       "dropped: status 15, 3 bytes\n"},
      {NVK_DEVICE_GRAVIK2_HID,
       ack("AA"),
       {raw("060BAD")},
       [] { return hex(exchangeEjk("5222"_hex).bytes); },
       "06AA",
       "dropped: 3 bytes, the first 06\n"},
  };
  for (const auto& [type, answer, waiting, exchange, reply, logged] : cases) {
    SCOPED_TRACE(type);
    connect(type).on("", {answer});
    // Among the frames waiting in the first case is a notice, F2 with data 01. It is no reply, but
    // it must still reach this callback, which the check after the loop confirms.
    s_pCSFS_f.set([](uint8_t status) { events<int>().push(status); });
    // Pushed before the command goes out, so these frames are stale by the time the exchange
    // starts. Each case expects AA, not the 0BAD or 1234 that waits.
    reader().push(waiting);
    // The log goes to the console so that printedBy() captures the lines about dropped frames.
    NVK_EnableLogging(NVK_LOG_TEXT, NVK_LOG_TO_CONSOLE);
    const std::string printed = printedBy([&] { EXPECT_EQ(exchange(), reply); });
    NVK_DisableLogging();
    EXPECT_NE(printed.find(logged), std::string::npos) << printed;
  }
  EXPECT_EQ(events<int>().poll(), 1);
}

TEST_F(Exchange, ALongFrameThatWaitsDoesNotHideWhatWaitsBehindIt) {
  // A frame of 4000 bytes that answers nothing, in 64 reports of 63 bytes or 500 of 8, then a reply
  // too many: all of it on the link before the command goes out, so none of it is its reply.
  const std::string longFrame(2 * 4000, 'F');  // In hexadecimal digits.
  const struct {
    int type;
    bool passThrough;
    Replies waiting;
    std::function<std::string()> exchange;
    std::string reply;
  } cases[] = {
      {NVK_DEVICE_TESSOLY_HID,
       false,
       {raw(longFrame), ack("BB")},
       [] { return hex(exchangeUxa("78"_hex).bytes); },
       "06AA"},
      {NVK_DEVICE_TZ2140_USB,
       false,
       {zrg(0x77, 0x00, longFrame), zrg(0x18, 0x00, "BB")},
       [] {
         return hex(exchangeZrg({0x18, 0x01}).data());
       },
       "AA"},
      {NVK_DEVICE_VAQ2,
       true,
       {raw(longFrame), ack("BB")},
       [] { return hex(exchangeUxa("78"_hex).bytes); },
       "06AA"},
      {NVK_DEVICE_GRAVIK2_HID,
       false,
       {raw(longFrame), raw("06BB")},
       [] { return hex(exchangeEjk("5222"_hex).bytes); },
       "06AA"},
  };
  for (const auto& [type, passThrough, waiting, exchange, reply] : cases) {
    SCOPED_TRACE(type);
    // The fresh answer carries AA and the stale one BB, so the data show which of the two was
    // taken.
    connect(type).on("", {type == NVK_DEVICE_TZ2140_USB ? ok("AA") : ack("AA")});
    RK9PassThroughModeOn = passThrough;
    reader().push(waiting);
    EXPECT_EQ(exchange(), reply);
    // Lowered here because the next round calls connect() before it sets the flag again.
    RK9PassThroughModeOn = false;
  }
}

TEST_F(Exchange, AListeningChipTransactionKeepsWhatIsWaiting) {
  connect(NVK_DEVICE_TZ9120);
  reader().push({zrg(0x61, 0x02, "AB")});
  {
    // With both flags up, a command that is sent without awaiting a reply leaves the waiting frame
    // in place. The read after this block must still find it, where an ordinary exchange would
    // have dropped it.
    const FlagScope running{s_stopThread};
    const FlagScope completing{startComplete};
    EXPECT_EQ(exchangeZrg({0x04, 0x10}, {}, {.sendOnly = true}).code, 0);
  }
  EXPECT_EQ(hex(readZrgFrame(100ms, kDeliverNotices).bytes), sim::zrgFrame(0x61, 0x02, "AB"));
}

TEST_F(Exchange, ResendsWhileTheReaderReportsABadCrc) {
  // once() answers the first request with status 04 and the resend then succeeds, so two requests
  // go out. With on() below, the status stays and the exchange gives up after the third, returning
  // 4.
  connect(NVK_DEVICE_TZ2140_USB).once("18-01", {status(0x04)});
  EXPECT_EQ(sendZrg({0x18, 0x01}).code, 0);
  EXPECT_EQ(sent().size(), 2U);

  reader().on("18-01", {status(0x04)});
  EXPECT_EQ(sendZrg({0x18, 0x01}).code, 4);
  EXPECT_EQ(sent().size(), 3U);
}

TEST_F(Exchange, MapsZrgReplies) {
  connect(NVK_DEVICE_TZ2140_USB);
  // A status comes back as the code, 0B as 11. Silence and broken frames give 10. A buffer of 100
  // bytes is too small for a reply with 100 data bytes, since more than the data counts against
  // it, and that gives 13.
  const struct {
    const char* what;
    Replies replies;
    int code;
  } cases[] = {
      {"a status", {status(0x0B)}, 11},
      {"silence", {}, 10},
      {"no status byte", {raw(ascii("Quorvane2") + "00 18")}, 10},
      {"too long for the caller", {ok(repeat("11", 100))}, 13},
      {"too long for any frame", {ok(repeat("11", 4200))}, 10},
      {"another command's reply first", {zrg(0x29, 0x05), ok()}, 0},
      {"a frame that breaks off", {raw(sim::zrgFrame(0x18, 0, "11")).in(Reports::kUxa)}, 10},
  };
  for (const auto& [what, replies, code] : cases) {
    // once() scripts one answer, so a case does not carry its replies into the next.
    reader().once("", replies);
    Out out{100};
    EXPECT_EQ(sendZRGCommand(0x18, 0x01, nullptr, 0, out.data(), &out.length, 3, 0, 0, 0), code)
        << what;
  }
  expectIdle();
}

TEST_F(Exchange, MapsAcknowledgements) {
  connect(NVK_DEVICE_TESSOLY_HID);
  const In command{"7846"};
  // The text and the byte calls map some replies differently. Both turn 15 12 34 into 0x1234, but
  // with one more byte behind it the byte call returns 2. For silence the text call returns 10 and
  // the byte call 2.
  const struct {
    Replies replies;
    int asText;
    int asBytes;
  } cases[] = {
      {{ack("AA")}, 0, 0},
      {{nak(0x1234)}, 0x1234, 0x1234},
      {{uxa("15 12 34 00")}, 0x1234, 2},
      {{nak(0)}, 2, 2},
      {{uxa("07")}, 2, 2},
      {{raw("02 01 00 06 06 06 04")}, 2, 2},
      {{raw("99"), ack()}, 0, 0},
      {{}, 10, 2},
  };
  for (const auto& [replies, asText, asBytes] : cases) {
    reader().on("", replies);
    EXPECT_EQ(DoCMD_str_noback("7846"), asText);
    EXPECT_EQ(DoCMD_data_noback(command.data(), 2), asBytes);
  }

  reader().on("", {ack("AABB")});
  // Both buffers hold just the two data bytes. That is enough for the text call, while the byte
  // call refuses the same size with 22.
  Out two{2}, twoAgain{2};
  EXPECT_EQ(DoCMD_str_back_OKdata("7846", two.data(), &two.length), 0);
  EXPECT_EQ(two.hex(), "AABB");
  EXPECT_EQ(DoCMD_data_back_OKdata(command.data(), 2, twoAgain.data(), &twoAgain.length), 22);
}

TEST_F(Exchange, WaitsAsLongAsItsTimeout) {
  connect(NVK_DEVICE_TZ2140_USB).on("", Replies{});
  // The time in milliseconds, as a double for EXPECT_NEAR.
  const auto waited = [](auto exchange) {
    return static_cast<double>(durationOf(exchange).count());
  };
  const auto ping = [] { exchangeZrg({0x18, 0x01}); };
  EXPECT_NEAR(waited(ping), 3000, 13);
  EXPECT_NEAR(waited([] { exchangeZrg({0x18, 0x01}, {}, {.timeout = 300s}); }), 300'000, 13);
  {
    // While this flag is up, the default wait drops from three seconds to one.
    const FlagScope connecting{set1secTimeout};
    EXPECT_NEAR(waited(ping), 1000, 13);
  }
  connect(NVK_DEVICE_HALVARD_PRO).on("", Replies{});
  EXPECT_NEAR(waited([] { exchangeUxa("78"_hex); }), 3000, 110);
  EXPECT_NEAR(waited([] { exchangeFirmware("78"_hex); }), 60'000, 110);
}

TEST_F(Exchange, APromptReplyCostsNoSleep) {
  for (const int type : {NVK_DEVICE_TZ2140_USB, NVK_DEVICE_TESSOLY_HID}) {
    connect(type);
    const In command{"1801"};
    Out out;
    // The reply is ready at once, so the time must be exactly 0: a pause before the first look for
    // a reply would fail this.
    EXPECT_EQ(durationOf([&] {
                device_SendDataCommand(command.data(), 2, nullptr, 0, out.data(), &out.length);
              }).count(),
              0);
    EXPECT_EQ(sent().size(), 1U);
  }
}

TEST_F(Exchange, AReportThatFailsFailsTheFrame) {
  // One report gets through and the next fails. The frame has 166 bytes and would need three, so
  // finding one report shows that sending stopped at the failure.
  connect(NVK_DEVICE_TZ2140_USB).failWrites(1, 1);
  EXPECT_EQ(exchangeZrg({0x04, 0x00}, In{repeat("11", 150)}).code, 10);
  EXPECT_EQ(reader().takeReports().size(), 1U);
  EXPECT_EQ(sendZrg({0x18, 0x01}).code, 0);
}

// Bad input is turned down before a single report goes out. Data too long for a ZRG frame, or of
// negative length, give 13, and null pointers where bytes are needed give 10. Text that is empty,
// null or not hexadecimal gives 4.
TEST_F(Exchange, RefusesWhatNoFrameCarriesAndSendsNothing) {
  connect(NVK_DEVICE_TZ2140_USB);
  Out out;
  EXPECT_EQ(exchangeZrg({0x04, 0x00}, In{repeat("11", 4081)}).code, 13);
  EXPECT_EQ(exchangeZrg({0x04, 0x00}, Payload{}.zeros(100'000)).code, 13);
  EXPECT_EQ(DoZRGCMD_str(4, 0, nullptr, -1, out.data(), &out.length, 3), 13);
  EXPECT_EQ(DoZRGCMD_str(4, 0, nullptr, 1, out.data(), &out.length, 3), 10);
  EXPECT_EQ(DoZRGCMD_str(4, 0, nullptr, 0, nullptr, nullptr, 3), 10);
  EXPECT_EQ(DoUXACMD_str(repeat("1", 4100).c_str(), out.data(), &out.length), 22);
  for (const char* text : {"", "78G6", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(DoCMD_str_noback(text), 4);
  }
  EXPECT_EQ(sent(), Texts{});
  // The largest data that fit: 4080 bytes and the 16 around them make a frame of 4096.
  EXPECT_EQ(exchangeZrg({0x04, 0x00}, In{repeat("11", 4080)}).code, 0);
}

TEST_F(Exchange, AChipTransactionLetsOnlyItsOwnCommandsThrough) {
  connect(NVK_DEVICE_TZ2140_USB);
  const auto codes = [] {
    // The first code is that of a ZRG command, the second that of a UXA command.
    return std::pair{exchangeZrg({0x18, 0x01}).code, exchangeUxa("78"_hex, {.timeout = 0ms}).code};
  };
  // This flag alone holds back both families, with 150 and 8. Adding startComplete admits ZRG
  // commands but not UXA ones, while s_cmd_flag admits both.
  const FlagScope running{s_stopThread};
  EXPECT_EQ(codes(), std::pair(150, 8));
  {
    const FlagScope completing{startComplete};
    EXPECT_EQ(codes(), std::pair(0, 8));
  }
  const FlagScope answering{s_cmd_flag};
  EXPECT_EQ(codes(), std::pair(0, 0));
}

TEST_F(Exchange, TapsSeeBothFrames) {
  connect(NVK_DEVICE_TESSOLY_HID);
  const auto tap = [](const uint8_t* frame, int length) {
    events<std::string>().push(hex(frame, length));
  };
  registerLogCallBk(tap, tap);
  DoCMD_str_noback("0102");
  // 02, the length 0200 with its low byte first, the data 01 02, their XOR 03, their sum 03 and
  // the closing 03.
  EXPECT_EQ(events<std::string>().next(), plain("02 02 00 01 02 03 03 03"));
  EXPECT_EQ(events<std::string>().next(), plain("02 01 00 06 06 06 03"));
}

TEST_F(Exchange, ACommandGetsTheLinkBetweenAListenersReads) {
  connect(NVK_DEVICE_HALVARD_PRO).on("78", {ack("AA")});
  ASSERT_EQ(startWorker([link = LinkWatch{}] {
              while (!link.isLost()) EXPECT_TRUE(readFrame(200ms).bytes.empty());
            }),
            0);
  for (int i = 0; i < 20; ++i) {
    // A command may have to sit out one read of 200 ms, but not a second one.
    EXPECT_LE(durationOf([] { EXPECT_EQ(hex(exchangeUxa("78"_hex).bytes), "06AA"); }), 220ms);
  }
}

TEST_F(Exchange, AnEndingScopeLeavesALaterOperationAlone) {
  connect(NVK_DEVICE_TZ2140_USB);
  FlagScope earlierBusy{isMSRBusy};
  ReadTimeoutScope earlierTimeout{7s};
  PollerHandOff earlierHandOff;
  {
    const FlagScope busy{isMSRBusy};
    const ReadTimeoutScope timeout{300s};
    const PollerHandOff handOff;
    // The earlier scopes end while the later ones are still open. They must not lower the flag,
    // resume the poller or put back the old timeout, because those now belong to the later scopes.
    earlierBusy.end();
    earlierTimeout.end();
    earlierHandOff.end();
    EXPECT_TRUE(isMSRBusy && isCommandRunning());
    EXPECT_EQ(s_husb.load()->timeout.get(), 300s);
  }
  expectIdle();
}

}  // namespace
}  // namespace nvk::test
