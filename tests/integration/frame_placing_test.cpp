// A reader may send several frames in one set of reports, and pads the last report with zeros.
// Each frame goes where it would alone, in the order in which it came, and a frame that broke off
// inside its reports is none.
#include "tests/harness/sdk_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using FramePlacing = SdkTest;

std::string cardWith(const std::string& track) {
  return "01 FFEE14 A1 0B" + ascii(track) + "DFEF18 A1 0B" + ascii(track);
}

std::string trackOf(const Delivery<CardData>& card) {
  return {card.record->track2, card.record->track2 + card.record->track2Len};
}

/// The next delivery of a kind, given a few seconds to come.
template <typename Record>
Delivery<Record> soon() {
  auto delivery = deliveries<Record>().poll(3s);
  if (!delivery) throw std::runtime_error{"no delivery came"};
  return std::move(*delivery);
}

/// What the callbacks of the reader's notices got, one line each.
Events<std::string>& noticed() { return events<std::string>(); }

void catchNotices() {
  lcd_registerCallBk([](int event, LCDEventData* record) {
    noticed().push("display " + std::to_string(event) + " " + std::to_string(record->eventValue));
  });
  device_registerCardStatusFrontSwitchCallBk(
      [](uint8_t status) { noticed().push("card status " + std::to_string(status)); });
  pin_registerCallBk([](int event, PINData* record) {
    noticed().push("key " + std::to_string(event) + " " + hex(record->rawFrameBytes, 4));
  });
  emv_registerCallBk(
      [](int, int event, const uint8_t*, int, EMVTransactionData*, EMVCallbackRecord*, int code) {
        noticed().push("card event " + std::to_string(event) + " " + std::to_string(code));
      });
}

/// Everything noticed from now until things have been quiet for a while.
Texts allNoticed() {
  Texts all;
  while (const auto notice = noticed().poll(300ms)) all.push_back(*notice);
  return all;
}

struct Unasked {
  const char* name;
  std::string frame;
  Texts noticed;  ///< What it brings the application.
};

TEST_F(FramePlacing, AReplyAndAnUnaskedFrameInOneSetOfReportsBothGoToTheirPlaceInEitherOrder) {
  const std::string reply = zrgFrame(0x70, 0x00, "01");
  const Unasked zrgCases[] = {
      {"display message", zrgFrame(0x61, 0xFF, "0001 0002 4100 4200 07"), {"display 5 7"}},
      {"card status", zrgFrame(0xF2, 0x00, "01"), {"card status 1"}},
      {"another command's reply", zrgFrame(0x71, 0x00, "AB"), {}},
      {"key notice", "02025B2F", {"key 5 02025B2F"}},
      {"card event", uxaFrame("4E200001"), {"card event 18 2"}},
  };
  for (const Unasked& unasked : zrgCases) {
    for (const bool replyFirst : {false, true}) {
      SCOPED_TRACE(std::string{unasked.name} + (replyFirst ? ", behind the reply" : ", ahead"));
      connect(NVK_DEVICE_BRAMWAY_III);
      catchNotices();
      reader().once("70-00", {raw(replyFirst ? reply + unasked.frame : unasked.frame + reply)});
      Out out;
      EXPECT_EQ(DoZRGCMD_str(0x70, 0x00, nullptr, 0, out.data(), &out.length, 3), 0);
      EXPECT_EQ(out.hex(), plain(reply));
      EXPECT_EQ(allNoticed(), unasked.noticed);
    }
  }

  // A UXA reader: its reply and a card event share one report.
  const std::string ack = uxaFrame("06 AA");
  const std::string cardEvent = uxaFrame("4E200001");
  const In command{"72 01"};
  for (const bool replyFirst : {false, true}) {
    SCOPED_TRACE(replyFirst ? "UXA, behind the reply" : "UXA, ahead");
    connect(NVK_DEVICE_TESSOLY_HID);
    catchNotices();
    reader().once("7201", {raw(replyFirst ? ack + cardEvent : cardEvent + ack)});
    Out out;
    EXPECT_EQ(device_SendDataCommand(command.data(), command.length(), nullptr, 0, out.data(),
                                     &out.length),
              0);
    EXPECT_EQ(out.hex(), "06AA");
    EXPECT_EQ(allNoticed(), Texts{"card event 18 2"});
  }
}

TEST_F(FramePlacing, AVaq2InAutoPollDeliversACardThatSharesItsReportsWithAnotherFrame) {
  connect(NVK_DEVICE_VAQ2).on("60-14", {ok("00")});
  msr_registerCallBkp(record<CardData>);
  catchNotices();
  ASSERT_EQ(device_setPollMode(0), 0);
  const std::string card = zrgFrame(0x02, 0x57, cardWith(";4000****1?"));

  // Ahead of a command's reply.
  reader().once("60-14", {raw(card + zrgFrame(0x60, 0x00, "00"))});
  uint8_t slot = 0xEE;
  EXPECT_EQ(icc_getICCReaderStatus(&slot), 0);
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(trackOf(soon<CardData>()), ";4000****1?");

  // Behind a notice, during a command and while the thread listens.
  const std::string notices[] = {zrgFrame(0x61, 0xFF, "0001 0002 4100 4200 07"),
                                 zrgFrame(0xF2, 0x00, "01")};
  for (const std::string& notice : notices) {
    reader().once("60-14", {raw(notice + card), ok("00").after(20ms)});
    EXPECT_EQ(icc_getICCReaderStatus(&slot), 0);
    EXPECT_EQ(trackOf(soon<CardData>()), ";4000****1?");
    reader().push({raw(notice + card)});
    EXPECT_EQ(trackOf(soon<CardData>()), ";4000****1?");
    EXPECT_EQ(allNoticed().size(), 2U);
  }

  // The reader's progress and the card, together while the thread listens.
  reader().push({raw(zrgFrame(0x02, 0xA0) + card)});
  EXPECT_EQ(soon<CardData>().event, CARD_EVENT_READER_STATUS);
  EXPECT_EQ(trackOf(soon<CardData>()), ";4000****1?");
}

TEST_F(FramePlacing, ATapDeliversTheCardThatComesWithTheReadersProgress) {
  connect(NVK_DEVICE_TZ2140_USB);
  msr_registerCallBkp(record<CardData>);
  reader().once(
      "02-40",
      {raw(zrgFrame(0x02, 0xA0) + zrgFrame(0x02, 0x00, cardWith(";4111****1?"))).after(50ms)});
  ASSERT_EQ(ctls_startTransaction(12.50, 0, 0, 30, nullptr, 0), 0);
  EXPECT_EQ(soon<CardData>().event, CARD_EVENT_READER_STATUS);
  const Delivery<CardData> card = soon<CardData>();
  EXPECT_EQ(card.event, CARD_EVENT_DATA);
  EXPECT_EQ(trackOf(card), ";4111****1?");
}

TEST_F(FramePlacing, ACardThatAVaq2PushesDuringAPadCommandIsNoReplyOfThePad) {
  connect(NVK_DEVICE_VAQ2);
  msr_registerCallBkp(record<CardData>);
  ASSERT_EQ(device_setPollMode(0), 0);
  ASSERT_EQ(device_enableRK9PassThrough(1), 0);
  const std::string card = zrgFrame(0x02, 0x57, cardWith(";4000****1?"));
  const std::string ack = uxaFrame("06 AA");
  const In command{"72 01"};
  const Replies cases[] = {{zrg(0x02, 0x57, cardWith(";4000****1?")), raw(ack).after(20ms)},
                           {raw(card + ack)},
                           {raw(ack + card)}};
  for (const Replies& replies : cases) {
    reader().once("7201", replies);
    Out out;
    EXPECT_EQ(device_SendDataCommand(command.data(), command.length(), nullptr, 0, out.data(),
                                     &out.length),
              0);
    EXPECT_EQ(out.hex(), "06AA");
    const Delivery<CardData> delivery = soon<CardData>();
    EXPECT_EQ(delivery.event, CARD_EVENT_DATA);
    EXPECT_EQ(trackOf(delivery), ";4000****1?");
  }
}

/// A VAQ2 reader that says it is a TZ7190, and so has a camera.
void selectTz7190(Reader& reader) {
  reader.on("29-00", {ok(ascii("TZ7190 FW v1.01"))});
  ASSERT_EQ(device_setCurrentDevice(NVK_DEVICE_VAQ2), 1);
  device_registerCameraCallBk(record<CameraData>);
}

TEST_F(FramePlacing, WhileAScanWaitsForItsResultOtherCommandsAreRefusedAndNoticesAreNoResult) {
  selectTz7190(connect(NVK_DEVICE_VAQ2));
  reader().on("61-41", {ok(), raw("03 A3 01").after(100ms), ok(ascii("pay:42")).after(400ms)});
  ASSERT_EQ(device_startQRCodeScan(30), 0);
  sent();

  const In poll{"FF 01"};
  Out out;
  EXPECT_EQ(felica_poll(poll.data(), poll.length(), out.data(), &out.length), 165);
  uint8_t mode = 0;
  uint8_t value = 0;
  EXPECT_EQ(device_getCameraParameters(&mode, &value), 165);
  EXPECT_EQ(lcd_showScreen("tip", 3), 165);
  Out reply;
  EXPECT_EQ(DoZRGCMD_str(0x29, 0x00, nullptr, 0, reply.data(), &reply.length, 3), 165);
  EXPECT_EQ(sent(), Texts{});

  const Delivery<CameraData> result = soon<CameraData>();
  EXPECT_EQ(result.event, CAMERA_EVENT_DATA);
  EXPECT_EQ(hex(result.record->data, result.record->dataLen), ascii("pay:42"));
  EXPECT_EQ(device_getCameraParameters(&mode, &value), 10);  // The played reader sends no data.
}

TEST_F(FramePlacing, AFrameThatBrokeOffInsideItsReportIsNoReply) {
  // A swipe that answers a chip start, its data cut in the middle of its only report.
  const std::string swipe =
      zrgFrame(0x60, 0x23, "00 DFEE25 02 0011 9F39 01 90 DFEF18 A1 04 31323334");
  const std::string cut = swipe.substr(0, swipe.size() - 12);
  connect(NVK_DEVICE_VAQ2).once("60-10", {raw(cut)});
  msr_registerCallBkp(record<CardData>);
  EXPECT_EQ(emv_startTransaction(1.00, 0, 2, 0, 30, nullptr, 0, 0), 10);
  EXPECT_FALSE(deliveries<CardData>().poll(300ms));

  // A command's reply cut in its data, and a card pushed behind the reply cut in its data too.
  connect(NVK_DEVICE_VAQ2);
  ASSERT_EQ(device_setPollMode(0), 0);
  const std::string reply = zrgFrame(0x70, 0x00, "0102030405");
  const std::string card = zrgFrame(0x02, 0x57, cardWith(";4000****1?"));
  const struct {
    Replies replies;
    int result;
  } cases[] = {{{raw(reply.substr(0, reply.size() - 8))}, 10},
               {{raw(reply + card.substr(0, card.size() - 10))}, 0}};
  for (const auto& [replies, result] : cases) {
    reader().once("70-00", replies);
    Out out;
    EXPECT_EQ(DoZRGCMD_str(0x70, 0x00, nullptr, 0, out.data(), &out.length, 3), result);
    EXPECT_EQ(out.hex(), result == 0 ? plain(reply) : "");
    EXPECT_FALSE(deliveries<CardData>().poll(300ms));
  }
}

TEST_F(FramePlacing, AReplyInSeveralFramesIsWholeOnlyWhenItsLastFrameCame) {
  connect(NVK_DEVICE_VAQ2);
  const std::string first = zrgFrame(0x03, 0x63, repeat("AB", 10));
  const std::string last = zrgFrame(0x03, 0x00, repeat("CD", 20));
  const struct {
    const char* name;
    Replies replies;
    int result;
    std::string data;
  } cases[] = {
      {"in one set of reports", {raw(first + last)}, 0, repeat("AB", 10) + repeat("CD", 20)},
      {"apart", {raw(first), raw(last).after(100ms)}, 0, repeat("AB", 10) + repeat("CD", 20)},
      {"the last after a pause", {raw(first), raw(last).after(1500ms)}, 10, ""},
      {"the last cut", {raw(first), raw(last.substr(0, 40))}, 10, ""},
  };
  for (const auto& [name, replies, result, data] : cases) {
    SCOPED_TRACE(name);
    reader().once("03-07", replies);
    Out out;
    EXPECT_EQ(device_SendDataCommandVAQ(0x03, 0x07, nullptr, 0, out.data(), &out.length), result);
    EXPECT_EQ(out.hex(), data);
    sleepFor(1s);  // What is left of the reply is no other's.
  }
}

TEST_F(FramePlacing, ACardThatTricklesInPastItsTimeOnAnIdleVaq2IsDroppedWhole) {
  connect(NVK_DEVICE_VAQ2);
  msr_registerCallBkp(record<CardData>);
  ASSERT_EQ(device_setPollMode(0), 0);
  // Twenty reports, each just inside the longest gap between two: nearly two seconds.
  reader().push({zrg(0x02, 0x57, cardWith(";4000****1?") + repeat("00", 63 * 19)).slowly(90ms)});
  EXPECT_FALSE(deliveries<CardData>().poll(3s));

  reader().push({zrg(0x02, 0x57, cardWith(";4000****2?"))});
  const Delivery<CardData> card = soon<CardData>();
  EXPECT_EQ(card.event, CARD_EVENT_DATA);
  EXPECT_EQ(trackOf(card), ";4000****2?");
}

}  // namespace
}  // namespace nvk::test
