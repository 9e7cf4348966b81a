#include <thread>

#include "tests/harness/sdk_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using Link = SdkTest;

TEST_F(Link, ARemovalEndsAWaitAndTheReaderWorksAgainWhenItIsBack) {
  connect(NVK_DEVICE_BRAMWAY_III).once("18-01", {});
  reader().on("18-01", {ok("C0FFEE")});
  ASSERT_EQ(config_setCmdTimeOutDuration(300'000), 0);
  registerHotplugCallBk([](int, int arrived) { events<int>().push(arrived); });
  Out out;
  const auto ping = [&] {
    out = Out{};
    return device_SendDataCommandVAQ(0x18, 0x01, nullptr, 0, out.data(), &out.length);
  };

  std::jthread waiting{[&] { EXPECT_EQ(ping(), 10); }};
  reader().awaitRequest("18-01");
  unplug(reader());
  winCallback(0);
  waiting.join();
  EXPECT_EQ(events<int>().poll(), 0);

  replug(reader());
  winCallback(1);
  EXPECT_EQ(events<int>().poll(), 1);
  EXPECT_EQ(ping(), 0);
  EXPECT_EQ(out.hex(), "C0FFEE");
}

TEST_F(Link, FramesThatAnswerNothingDoNotStretchAReplyWait) {
  connect(NVK_DEVICE_BRAMWAY_III).on("18-01", Replies(20'000, zrg(0x77, 0x00).after(5ms)));
  ASSERT_EQ(config_setCmdTimeOutDuration(1000), 0);
  Out out;
  const Millis took = durationOf([&] {
    EXPECT_EQ(device_SendDataCommandVAQ(0x18, 0x01, nullptr, 0, out.data(), &out.length), 10);
  });
  EXPECT_LT(took, 2s);
}

TEST_F(Link, AFrameThatTricklesInDoesNotStretchAReplyWait) {
  // The longest frame a ZRG header can announce, answering nothing, one report just inside the
  // longest gap that a read waits for between two: at that pace its 66 reports take six seconds.
  constexpr size_t kLongestData = 4096 - 16;
  connect(NVK_DEVICE_BRAMWAY_III)
      .on("18-01", {zrg(0x77, 0x00, std::string(2 * kLongestData, 'A')).slowly(95ms)});
  ASSERT_EQ(config_setCmdTimeOutDuration(1000), 0);
  Out out;
  const Millis took = durationOf([&] {
    EXPECT_EQ(device_SendDataCommandVAQ(0x18, 0x01, nullptr, 0, out.data(), &out.length), 10);
  });
  EXPECT_LT(took, 2s);
}

/// Sends 70-00 twice as a whole ZRG command: the first reply must carry 01 and the second 02.
void expectTwoReplies70() {
  for (const std::string expected : {"01", "02"}) {
    Out out;
    EXPECT_EQ(DoZRGCMD_str(0x70, 0x00, nullptr, 0, out.data(), &out.length, 3), 0);
    EXPECT_EQ(out.hex(), hex(unhex(zrgFrame(0x70, 0x00, expected))));
  }
}

TEST_F(Link, WhatWaitsBeforeACommandIsNeverItsReply) {
  // A Tessoly: a card event and a reply too many behind the first reply.
  connect(NVK_DEVICE_TESSOLY_HID)
      .once("7201", {ack("AA"), raw("02 04 00 4E 20 00 01 00 00 00"), ack("BB")});
  reader().once("7201", {ack("CC")});
  const In command{"72 01"};
  for (const std::string expected : {"06AA", "06CC"}) {
    Out out;
    EXPECT_EQ(device_SendDataCommand(command.data(), command.length(), nullptr, 0, out.data(),
                                     &out.length),
              0);
    EXPECT_EQ(out.hex(), expected);
  }

  // A ZRG reader: seventeen replies too many.
  connect(NVK_DEVICE_TZ2140_USB);
  Replies answers{zrg(0x70, 0x00, "01")};
  answers.insert(answers.end(), 17, zrg(0x70, 0x00, "0F"));
  reader().once("70-00", answers);
  reader().once("70-00", {ok("02")});
  expectTwoReplies70();
}

TEST_F(Link, ALongFrameThatWaitsBeforeACommandDoesNotHideAReplyBehindIt) {
  // Behind the first reply, a frame of forty reports that answers nothing, then a reply too many:
  // all of it has come before the next command goes out, so none of it is that command's.
  constexpr size_t kBytesPerReport = 63;
  const std::string longFrame(2 * 40 * kBytesPerReport, 'F');  // In hexadecimal digits.

  connect(NVK_DEVICE_TESSOLY_HID).once("7201", {ack("AA"), raw(longFrame), ack("BB")});
  reader().once("7201", {ack("CC")});
  const In command{"72 01"};
  for (const std::string expected : {"06AA", "06CC"}) {
    Out out;
    EXPECT_EQ(device_SendDataCommand(command.data(), command.length(), nullptr, 0, out.data(),
                                     &out.length),
              0);
    EXPECT_EQ(out.hex(), expected);
  }

  connect(NVK_DEVICE_TZ2140_USB)
      .once("70-00", {zrg(0x70, 0x00, "01"), zrg(0x77, 0x00, longFrame), zrg(0x70, 0x00, "0F")});
  reader().once("70-00", {ok("02")});
  expectTwoReplies70();
}

TEST_F(Link, AReaderThatKeepsSendingHoldsACommandBackOnlyBriefly) {
  // Behind the first reply, more frames that answer nothing than the drain before the next command
  // can take in its time: that command goes out within that time and one frame, not after them all.
  const auto floodedFirst = [](Reply first, const Reply& junk) {
    Replies replies{std::move(first)};
    replies.insert(replies.end(), 200'000, junk);
    return replies;
  };
  const In first{"7201"};
  const In second{"7202"};
  connect(NVK_DEVICE_TESSOLY_HID).once("7201", floodedFirst(ack("AA"), raw("7F")));
  reader().on("7202", {ack("CC")});
  Out out;
  EXPECT_EQ(
      device_SendDataCommand(first.data(), first.length(), nullptr, 0, out.data(), &out.length), 0);
  {
    Out next;
    std::jthread sending{[&] {
      device_SendDataCommand(second.data(), second.length(), nullptr, 0, next.data(), &next.length);
    }};
    EXPECT_LT(durationOf([&] { reader().awaitRequest("7202"); }), 500ms);
  }

  connect(NVK_DEVICE_TZ2140_USB).once("70-00", floodedFirst(ok("01"), zrg(0x77, 0x00, "0F")));
  reader().on("70-01", {ok("02")});
  Out reply;
  EXPECT_EQ(DoZRGCMD_str(0x70, 0x00, nullptr, 0, reply.data(), &reply.length, 3), 0);
  Out next;
  std::jthread sending{[&] { DoZRGCMD_str(0x70, 0x01, nullptr, 0, next.data(), &next.length, 3); }};
  EXPECT_LT(durationOf([&] { reader().awaitRequest("70-01"); }), 500ms);
}

TEST_F(Link, AReadGivenNoTimeTakesWhatWaitsAndReturnsAtOnceWhenNothingDoes) {
  connect(NVK_DEVICE_TESSOLY_HID);
  for (const int timeoutMs : {0, -1, INT32_MIN}) {
    SCOPED_TRACE(timeoutMs);
    Out out;
    Millis took =
        durationOf([&] { EXPECT_EQ(DoCMD_data_justRead(out.data(), &out.length, timeoutMs), 0); });
    EXPECT_EQ(out.length, 0);
    EXPECT_LT(took, 100ms);

    reader().push({raw(std::string(2 * 40 * 63, 'F')), ack("AA")});
    std::string got;
    took = durationOf([&] {
      sleepUntil(2s, [&] {
        Out read;
        EXPECT_EQ(DoCMD_data_justRead(read.data(), &read.length, timeoutMs), 0);
        got = read.hex();
        return !got.empty();
      });
    });
    // One report, padded.
    const std::string reply = hex(unhex(uxaFrame("06AA")));
    EXPECT_EQ(got, reply + std::string(2 * 63 - reply.size(), '0'));
    EXPECT_LT(took, 1s);
  }

  // The longest frame of a ZRG reader, whose reports all wait, comes whole.
  connect(NVK_DEVICE_TZ2140_USB);
  const std::string data(2 * (4096 - 16), 'A');
  reader().push({zrg(0x70, 0x00, data)});
  const std::string frame = hex(unhex(zrgFrame(0x70, 0x00, data)));
  std::string got;
  sleepUntil(2s, [&] {
    Out read{66 * 63};  // The frame in whole reports.
    EXPECT_EQ(DoCMD_data_justRead(read.data(), &read.length, 0), 0);
    got = read.hex();
    return !got.empty();
  });
  EXPECT_EQ(got, frame + std::string(2 * 66 * 63 - frame.size(), '0'));
}

TEST_F(Link, AReplyThatTheWaitTimeCutsIsAFailureWithNothingHandedOut) {
  using Collecting = int (*)(Out&);
  const std::pair<const char*, Collecting> commands[] = {
      {"03-05",
       [](Out& out) {
         return device_SendDataCommandVAQ(0x03, 0x05, nullptr, 0, out.data(), &out.length);
       }},
      {"03-07", [](Out& out) { return ctls_getAllConfigurationGroups(out.data(), &out.length); }},
  };
  device_setSDKWaitTime(1);
  for (const auto& [request, collect] : commands) {
    for (const Millis gap : {20ms, 300ms}) {
      SCOPED_TRACE(std::string{request} + " every " + std::to_string(gap.count()) + " ms");
      Replies endless{status(0x63, "DF0101")};
      endless.insert(endless.end(), 2s / gap, status(0x63, "DF0102").after(gap));
      connect(NVK_DEVICE_VAQ2).once(request, endless);
      Out out;
      EXPECT_EQ(collect(out), 10);
      EXPECT_EQ(out.room, Out{}.room);
    }
  }
}

TEST_F(Link, ACancelThatALinkEventOvertakesInItsPauseLeavesTheReaderThatIsOpenByThenAlone) {
  static std::thread::id application;
  application = std::this_thread::get_id();
  const auto sale = [] { return device_startTransaction(1, 0, 0, 30, nullptr, 0); };
  const auto tap = [] { return ctls_startTransaction(1, 0, 0, 30, nullptr, 0); };
  const auto chipSale = [] { return emv_startTransaction(1, 0, 2, 0, 30, nullptr, 0, 0); };
  const struct {
    int type;
    const char* start;
    int (*begin)();
    int (*cancel)();
    int started;  ///< What the start returns.
    const char* cancelCommand;
    bool reopens;  ///< The application closes and opens the link, where the reader is replugged.
  } cases[] = {
      {NVK_DEVICE_TZ2140_USB, "02-40", sale, device_cancelTransaction, 0, "05-01", false},
      {NVK_DEVICE_TZ2140_USB, "02-40", sale, device_cancelTransaction, 0, "05-01", true},
      {NVK_DEVICE_TZ2140_USB, "02-40", tap, ctls_cancelTransaction, 0, "05-01", false},
      {NVK_DEVICE_TZ2140_USB, "60-10", chipSale, device_cancelTransaction, 99, "05-01", false},
      {NVK_DEVICE_VAQ2, "60-10", chipSale, emv_cancelTransaction, 99, "05-01", false},
      {NVK_DEVICE_TINDRAL_II, "724605", chipSale, device_cancelTransaction, 0, "724606", false},
      {NVK_DEVICE_TINDRAL_II, "724605", chipSale, device_cancelTransaction, 0, "724606", true},
      {NVK_DEVICE_HALVARD_PRO, "7246", chipSale, emv_cancelTransaction, 0, "7246060000", false},
  };
  for (const auto& [type, start, begin, cancel, started, cancelCommand, reopens] : cases) {
    SCOPED_TRACE(std::to_string(type) + " " + start + (reopens ? " reopened" : " replugged"));
    sleepFor(301ms);  // Or this removal would count as part of the last one.
    const bool isZrg = type == NVK_DEVICE_TZ2140_USB || type == NVK_DEVICE_VAQ2;
    const bool isCardRead = std::string_view{start} == "02-40";
    connect(type).on("60-14", {ok("00")});
    if (isCardRead) reader().on(start, Replies{});  // The reader waits for a card.
    reader().on("60-10", {status(0x63)});
    reader().on("7201", {ack("AA")});
    // The application's is left unanswered: one that went out would hold the link for its wait.
    reader().on(cancelCommand, [isZrg](const Request&) {
      const bool fromApplication = std::this_thread::get_id() == application;
      events<std::string>().push(fromApplication ? "the application's" : "the link event's");
      if (fromApplication) return Replies{};
      return isZrg ? Replies{ok("")} : Replies{ack("")};
    });
    ASSERT_EQ(begin(), started);
    reader().awaitRequest(start);
    std::jthread linkEvent{[this, reopens] {
      sleepFor(50ms);  // Within the cancel's pause before its command.
      if (reopens) {
        device_close();
        EXPECT_EQ(device_init(), 0);
        return;
      }
      unplug(reader());
      winCallback(0);
      replug(reader());
      winCallback(1);
    }};
    EXPECT_EQ(cancel(), 10);
    linkEvent.join();
    // The reader that arrives may still be at the work that the removal interrupted: the arrival
    // cancels it, once. The application's own close tells the reader in the cancel's place.
    EXPECT_EQ(events<std::string>().poll(), "the link event's");
    EXPECT_EQ(events<std::string>().poll(), std::nullopt);

    // This thread's next commands go to the reader that is open now, and at once.
    ASSERT_EQ(device_setCurrentDevice(type), 1);
    EXPECT_LT(durationOf([isZrg] {
                const In command{"72 01"};
                Out out;
                EXPECT_EQ(isZrg ? device_pingDevice()
                                : device_SendDataCommand(command.data(), command.length(), nullptr,
                                                         0, out.data(), &out.length),
                          0);
              }),
              100ms);
    if (!isCardRead) continue;
    // The cancel that failed does not end the next card wait.
    msr_registerCallBkp(record<CardData>);
    ASSERT_EQ(begin(), 0);
    reader().awaitRequest(start);
    EXPECT_EQ(deliveries<CardData>().poll(500ms), std::nullopt);
    // The close tells the reader to stop that wait, from this thread.
    device_close();
    EXPECT_EQ(events<std::string>().poll(), "the application's");
    ASSERT_EQ(device_init(), 0);
  }
}

}  // namespace
}  // namespace nvk::test
