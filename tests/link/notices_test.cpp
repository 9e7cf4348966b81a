// What a read does with the frames that it was not waiting for, and what ends it.

#include "link/exchange.h"
#include "link/pin_inbox.h"
#include "link/pushed_inbox.h"
#include "support/hex.h"
#include "support/worker.h"
#include "tests/harness/reader_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using Outcome = Received::Outcome;

class Reading : public ReaderTest {
 protected:
  void SetUp() override {
    connect(NVK_DEVICE_VAQ2);
    s_pLCD_f.set(record<LCDEventData>);
    s_pPIN_f.set(record<PINData>);
    s_pCSFS_f.set([](uint8_t status) { events<int>().push(status); });
  }

  /// Sends a command whose reply comes after `first`, and checks that it gets that reply.
  void meet(const Reply& first, int flags = kDeliverNotices) {
    reader().once("18-01", {first, ok("AA")});
    EXPECT_EQ(hex(exchangeZrg({0x18, 0x01}, {}, {.flags = flags}).data()), "AA");
  }
};

TEST_F(Reading, DeliversADisplayMessage) {
  meet(zrg(0x61, 0xFF, "0102 0304" + ascii("Tips") + "00" + ascii("OK") + "00 07"), kDropNotices);
  const auto [event, message] = deliveries<LCDEventData>().next();
  EXPECT_EQ(event, 5);
  EXPECT_EQ(std::tuple(message->screenId, message->objectId, message->eventValue),
            std::tuple(0x0102, 0x0304, 7));
  EXPECT_STREQ(message->screenName, "Tips");
  EXPECT_STREQ(message->objectName, "OK");
  EXPECT_EQ(message->objectNameLen, 2);

  meet(zrg(0x61, 0xFF, "0001 0002" + repeat("41", 300)));
  const auto overlong = deliveries<LCDEventData>().next().record;
  EXPECT_EQ(overlong->screenName, std::string(99, 'A'));
  EXPECT_EQ(overlong->screenNameLen, 99);
  EXPECT_EQ(overlong->objectNameLen + overlong->eventValue, 0);
}

TEST_F(Reading, DeliversRawDisplayFramesUnlessToldToDropThem) {
  for (const char* frame : {"45 00 55 00 02 4849 0000", "07 50 DF EF 36 04 03 01 02 03 04 00"}) {
    meet(raw(frame), kDropNotices);
    EXPECT_FALSE(deliveries<LCDEventData>().poll());

    meet(raw(frame));
    const auto [event, shown] = deliveries<LCDEventData>().next();
    EXPECT_EQ(event, 6);
    EXPECT_EQ(hex(shown->rawFrame, shown->rawFrameLen), plain(frame));
  }
}

TEST_F(Reading, DeliversKeyAndCardStatusNotices) {
  for (const char* notice : {"02025B2F", "02034B0E"}) {
    meet(raw(notice), kDropNotices);
    const auto [event, key] = deliveries<PINData>().next();
    EXPECT_EQ(event, 5);
    EXPECT_EQ(hex(key->rawFrameBytes), notice);
  }
  meet(zrg(0xF2, 0x00, "01"));
  EXPECT_EQ(events<int>().next(), 1);
}

TEST_F(Reading, APinResultIsTheReplyUnlessToldToDropIt) {
  meet(zrg(0xEE, 0xF0));
  meet(zrg(0x62, 0x01), kDropNotices);
  reader().once("18-01", {zrg(0x62, 0x01)});
  EXPECT_EQ(exchangeZrg({0x18, 0x01}, {}, {.flags = kDeliverNotices}).frame().command(), 0x62);
}

TEST_F(Reading, AUxaCardEventReachesTheEmvCallback) {
  connect(NVK_DEVICE_TESSOLY_HID).on("78", {uxa("4E 20 00 01"), uxa("4E 20 00 00"), ack()});
  s_pEMV_f.set(recordEmv);
  EXPECT_EQ(DoCMD_str_noback("78"), 0);
  for (const int code : {2, 1}) {
    const EmvDelivery delivery = events<EmvDelivery>().next();
    EXPECT_EQ(std::tuple(delivery.readerType, delivery.event, delivery.code),
              std::tuple(1, 18, code));
  }
}

TEST_F(Reading, ACommandFromACallbackDuringAReadFailsInsteadOfHanging) {
  s_pCSFS_f.set([](uint8_t) { events<int>().push(sendZrg({0x29, 0x00}).code); });
  meet(zrg(0xF2, 0x00, "01"));
  EXPECT_EQ(events<int>().next(), 10);
}

TEST_F(Reading, ACancelFromACallbackDuringAReadFailsAndTakesNoReply) {
  s_pCSFS_f.set([](uint8_t) { events<int>().push(ctls_cancelTransaction()); });
  meet(zrg(0xF2, 0x00, "01"));
  EXPECT_EQ(events<int>().next(), 10);
  EXPECT_EQ(sent(), Texts{"18-01"});
}

TEST_F(Reading, AReadFromACallbackDoesNotTakeTheAwaitedReply) {
  s_pCSFS_f.set([](uint8_t) {
    Out out;
    events<int>().push(DoCMD_data_justRead(out.data(), &out.length, 100));
  });
  meet(zrg(0xF2, 0x00, "01"));
  EXPECT_EQ(events<int>().next(), 10);
}

TEST_F(Reading, OnlyBothFlagsOfAPairEndAWait) {
  const struct {
    Flag& waiting;
    std::atomic<bool>& cancel;
  } pairs[] = {{startCTLSTransaction, cancelCTLSTransaction},
               {startMSRTransaction, cancelMSRTransaction},
               {isPINBusy, cancelPINEntry},
               {startCameraFunction, cancelCameraFunction}};

  for (const auto& pair : pairs) {
    pair.cancel = true;
    EXPECT_EQ(readZrgFrame(100ms, 0).outcome, Outcome::kNothing);
    pair.cancel = false;

    const FlagScope waiting{pair.waiting};
    ASSERT_EQ(startWorker([&] {
                sleepFor(500ms);
                pair.cancel = true;
              }),
              0);
    const Millis waited =
        durationOf([] { EXPECT_EQ(readZrgFrame(300s, 0).outcome, Outcome::kInterrupted); });
    EXPECT_TRUE(waited >= 500ms && waited <= 513ms) << waited.count();
  }
}

TEST_F(Reading, KeepsAFrameWhoseCheckValueEndsInZero) {
  std::string frame;
  for (int i = 0; !frame.ends_with("0000"); ++i) frame = sim::zrgFrame(0x02, 0x00, be(i) + "0000");
  reader().push({raw(frame)});
  EXPECT_EQ(hex(readZrgFrame(100ms, 0).bytes), frame);
}

TEST_F(Reading, ShortReadsDoNotCutAFrameThatIsStillArriving) {
  const std::string data = repeat("5A", 1500);
  const auto firstFrame = [] {
    for (;;) {
      if (const Received read = readFrame(100ms); !read.bytes.empty()) return hex(read.bytes);
    }
  };
  reader().push({zrg(0x02, 0x00, data).after(90ms).slowly(30ms)});
  EXPECT_EQ(firstFrame(), sim::zrgFrame(0x02, 0x00, data));

  connect(NVK_DEVICE_TESSOLY_HID).push({uxa(data).after(90ms)});
  EXPECT_EQ(firstFrame(), sim::uxaFrame(data));
}

TEST_F(Reading, NeverWritesPastTheCallersBuffer) {
  for (const int type : {NVK_DEVICE_VAQ2, NVK_DEVICE_TESSOLY_HID}) {
    connect(type).push({uxa(repeat("5A", 200))});
    Out out{200};
    out.length = 100;
    EXPECT_EQ(DoCMD_data_justRead(out.data(), &out.length, 100), 10);
    EXPECT_EQ(out.length, 0);
    EXPECT_EQ(hex(out.data() + 100, 100), repeat("EE", 100));
  }
}

TEST_F(Reading, AFrameThatIsTooLongBringsOnlyBytesThatWereStored) {
  connect(NVK_DEVICE_GRAVIK2_HID).push({raw(repeat("5A", 300)).in(Reports::kZrg)});
  const Received read = readPushedFrame(100ms, 120);
  EXPECT_EQ(read.outcome, Outcome::kTooLong);
  EXPECT_EQ(hex(read.bytes), repeat("5A", 63));
}

TEST_F(Reading, AReplyThatBrokeOffEndsTheReadWithNothingAndWhatFollowsAReplyWaitsForTheNextRead) {
  const std::string reply = zrgFrame(0x70, 0x00, "0102030405");
  const auto read = [](int flags, Millis timeout = 1000ms) {
    std::vector<uint8_t> buffer(4096);
    int length = static_cast<int>(buffer.size());
    const int result =
        ReadZRGUsb(s_husb, buffer.data(), &length, static_cast<int>(timeout.count()), flags);
    buffer.resize(std::max(length, 0));
    return std::pair{result, hex(buffer)};
  };
  // A reply comes padded to whole reports.
  const auto padded = [](const std::string& frame) {
    return plain(frame) + repeat("00", 63 - plain(frame).size() / 2);
  };
  constexpr int kAwaits70 = 0x70 << 8 | kDropNotices;

  reader().push({raw(reply.substr(0, reply.size() - 8))});
  EXPECT_LT(durationOf([&] { EXPECT_EQ(read(kAwaits70), std::pair(-1, std::string{})); }), 1s);

  // Two replies and a notice in one set of reports: the second waits, with the notice behind it.
  const std::string notice = zrgFrame(0xF2, 0x00, "01");
  reader().push({raw(reply + zrgFrame(0x70, 0x00, "06") + notice)});
  EXPECT_EQ(read(kAwaits70).second, padded(reply));
  EXPECT_FALSE(events<int>().poll());
  EXPECT_EQ(read(kAwaits70, 0ms).second, padded(zrgFrame(0x70, 0x00, "06")));
  EXPECT_EQ(events<int>().poll(), 1);

  // The auto-poll thread's read takes one frame at a time, and none that broke off.
  reader().push({raw(zrgFrame(0x02, 0x57, "01") + zrgFrame(0x02, 0x57, "02"))});
  for (const std::string data : {"01", "02"}) {
    EXPECT_EQ(hex(readPushedFrame(100ms).bytes), plain(zrgFrame(0x02, 0x57, data)));
  }
  const std::string card = zrgFrame(0x02, 0x57, "0102030405");
  reader().push({raw(card.substr(0, card.size() - 8))});
  EXPECT_TRUE(readPushedFrame(100ms).bytes.empty());
}

TEST_F(Reading, ThePollersReadGivesWayToACommand) {
  reader().push({raw("03A3").after(20ms)});
  EXPECT_EQ(hex(readPushedFrame(100ms).bytes), "03A3");

  reader().push({raw("03A3")});
  {
    const PollerHandOff handOff;
    EXPECT_TRUE(readPushedFrame(100ms).bytes.empty());
  }
  EXPECT_EQ(hex(readPushedFrame(100ms).bytes), "03A3");
}

TEST_F(Reading, APadThatSendsFrameAfterFrameDoesNotHoldThePollersReadPastItsTime) {
  // Each is kept for the entry, and the read goes on for a frame of its own.
  const PinInbox entry{0x61};
  reader().push(Replies(3000, zrg(0x61, 0x02, "31").after(2ms)));
  const Millis took = durationOf([] { EXPECT_TRUE(readPushedFrame(100ms).bytes.empty()); });
  EXPECT_LT(took, 1s);
}

TEST_F(Reading, KeepsAtMostFourPushedFramesForTheAutoPollThreadAndDropsTheRest) {
  // As when the thread listens, which it does not, so that what is kept stays.
  const struct Listening {
    Listening() { isThreadRunnning = true; }
    ~Listening() {
      isThreadRunnning = false;
      clearPushedFrames();
    }
  } listening;
  for (const std::string data : {"01", "02", "03", "04", "05"}) meet(zrg(0x02, 0x57, data));
  for (const std::string data : {"01", "02", "03", "04"}) {
    const std::optional<ReplyBytes> kept = takePushedFrame();
    ASSERT_TRUE(kept) << "nothing kept in place of " << data;
    EXPECT_EQ(hex(*kept), plain(zrgFrame(0x02, 0x57, data)));
  }
  EXPECT_FALSE(takePushedFrame());
}

}  // namespace
}  // namespace nvk::test
