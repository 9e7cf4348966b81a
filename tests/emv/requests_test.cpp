/*
 * Checks both directions of the requests a reader makes during a sale. Frames are decoded into a
 * callback record for display, PIN or other requests, and the answers are encoded in the dialect
 * of the connected reader. Requests can also arrive in the middle of another command's exchange,
 * so several tests check that no frame is lost and that an answer can be sent before the callback
 * returns. Malformed requests must not reach the callback. The last test covers swapping the
 * callback for a substitute and back.
 */
#include "link/exchange.h"
#include "support/worker.h"
#include "tests/emv/chip_test.h"

namespace nvk::test {
namespace {

using namespace sim;

// The first byte holds the mode in its low six bits and a second value in the top two: 0x43 gives
// 3 and 1. Each item after it has a two-byte length, low byte first, and the last value, 3412,
// reads as 0x1234, or 4660.
const std::string kDisplayBody = "43 0100 05 0200 656E 0300 414243 0200 3412";
// Three items in the same layout: the values 4 and 12, then the language EN.
const std::string kPinItems = "0100 04 0100 0C 0200 454E";
const std::string kKsnItem = "0A00 FFFF9876543210E00001";

class EmvRequests : public ChipTest {
 protected:
  /// What the callback gets for the frame; null when it is not called.
  static std::shared_ptr<EMVCallbackRecord> decode(const std::string& frame, int halvardForm = 0) {
    const In request{frame};
    parserEMVCallback(request.data(), request.length(), halvardForm);
    const std::optional<EmvDelivery> delivery = events<EmvDelivery>().poll();
    if (!delivery) return nullptr;
    // Whatever the request type, the callback also gets the whole frame as data, with event 13 and
    // code 0.
    EXPECT_EQ(std::tuple(delivery->readerType, delivery->event, delivery->data, delivery->code),
              std::tuple(device_getCurrentDeviceType(), 13, plain(frame), 0));
    return delivery->request;
  }

  // Puts all display fields into one text, so a mismatch shows the complete record: mode/high
  // bits, two values, [language], [message], third value, flag.
  static std::string displayed(const std::shared_ptr<EMVCallbackRecord>& request) {
    if (!request || request->callbackType != EMV_REQUEST_DISPLAY) return "no display request";
    return (testing::Message{} << request->displayMode << '/' << request->displayModeHigh << ' '
                               << request->displayValue1 << ' ' << request->displayValue2 << " ["
                               << request->language << "] ["
                               << reinterpret_cast<const char*>(request->message) << "] "
                               << request->displayValue3 << ' ' << request->displayFlag)
        .GetString();
  }
};

// In the third case the first value has length 3 instead of 1. Its length is read but no content
// is skipped, so the following 0100 65 is taken as the language "e".
TEST_F(EmvRequests, DecodesDisplayRequests) {
  connectSilent(NVK_DEVICE_TZ2140_USB);
  const auto zrgRequest = [](const std::string& body) { return sim::zrgFrame(0x61, 0x01, body); };
  EXPECT_EQ(displayed(decode(zrgRequest(kDisplayBody))), "3/1 5 0 [en] [ABC] 4660 0");
  EXPECT_EQ(displayed(decode(zrgRequest("10"))), "16/0 0 0 [] [] 0 0");
  // The content of a value item of another length is not passed over.
  EXPECT_EQ(displayed(decode(zrgRequest("01 0300 0100 65 0000 0000"))), "1/0 0 0 [e] [] 0 0");

  connectSilent(NVK_DEVICE_TINDRAL_II);
  // Neither the length field FFFF nor the extra byte at the end changes what is decoded.
  EXPECT_EQ(displayed(decode("497201 FFFF" + kDisplayBody + "01")), "3/1 5 0 [en] [ABC] 4660 0");

  connectSilent(NVK_DEVICE_HALVARD_PRO);
  // This form adds a second value, 0001 read as 256, and a closing flag byte. In mode 4 both
  // leading values are absent and the language follows the mode directly.
  EXPECT_EQ(displayed(decode("2746B0 0000 01 0100 05 0200 0001 0000 0100 41 0000 01", 1)),
            "1/0 5 256 [] [A] 0 1");
  EXPECT_EQ(displayed(decode("2746B0 0000 04 0200 656E 0100 41 0100 07", 1)),
            "4/0 0 0 [en] [A] 7 0");
}

TEST_F(EmvRequests, DecodesPinRequests) {
  connectSilent(NVK_DEVICE_VAQ2);
  // Sixteen digits, sent as ASCII behind the length 1000, which is 16 with the low byte first.
  const std::string pan = "4761739001010010";
  auto request =
      decode(sim::zrgFrame(0x61, 0x02, "01" + kKsnItem + "1000" + ascii(pan) + kPinItems));
  ASSERT_TRUE(request);
  EXPECT_EQ(
      std::tuple(request->callbackType, request->pinMode, request->pinValue1, request->pinValue2),
      std::tuple(2, 1, 4, 12));
  EXPECT_EQ(hex(request->ksn, request->ksnLength), "FFFF9876543210E00001");
  EXPECT_EQ(reinterpret_cast<const char*>(request->pan), pan);
  EXPECT_STREQ(request->language, "EN");

  // Mode 3 carries neither KSN nor PAN; the remaining items follow the mode byte at once.
  request = decode(sim::zrgFrame(0x61, 0x02, "03" + kPinItems));
  ASSERT_TRUE(request);
  EXPECT_EQ(std::tuple(request->pinMode, request->ksnLength, request->pinValue2),
            std::tuple(3, 0, 12));

  // Subcommand 4 is also reported as a PIN request, with mode 4 and its one data byte in the
  // message.
  request = decode(sim::zrgFrame(0x61, 0x04, "2A"));
  ASSERT_TRUE(request);
  EXPECT_EQ(std::tuple(request->callbackType, request->pinMode, +request->message[0]),
            std::tuple(2, 4, 0x2A));

  for (const auto& [sub, type] : {std::pair{0x02, 2}, {0x07, 4}}) {
    request = decode(sim::zrgFrame(0x61, lowByte(sub), "00"));
    EXPECT_TRUE(request && request->callbackType == type);
  }
}

TEST_F(EmvRequests, DropsARequestThatIsCutShortOrTooLong) {
  connectSilent(NVK_DEVICE_VAQ2);
  for (const auto& [sub, body] :
       {std::pair{1, plain(kDisplayBody)}, {2, plain("01" + kKsnItem + "0100 34" + kPinItems)}}) {
    // Cuts the body at each byte boundary, from empty to one byte short, so every missing or
    // incomplete item is met once.
    for (size_t kept = 0; kept < body.size(); kept += 2) {
      EXPECT_FALSE(decode(sim::zrgFrame(0x61, lowByte(sub), body.substr(0, kept)))) << kept;
    }
  }

  // The lengths are low byte first: 0110 is 4097, 3300 is 51 and 0104 is 1025. The last case
  // announces 1025 PAN bytes but brings none, which gives a different complaint.
  const struct {
    uint8_t sub;
    std::string body;
    std::string complaint;
  } cases[] = {
      {1, "01 0000 0000 0110" + repeat("41", 4097) + "0000", "!!!Message Buffer length error 1!!!"},
      {2, "01 3300" + repeat("11", 51) + "0000" + kPinItems, "!!!KSN Buffer length error!!!"},
      {2, "01 0000 0104" + repeat("34", 1025) + kPinItems, "!!!PAN Buffer length error 1!!!"},
      {2, "01" + kKsnItem + "0104", "!!!PAN Buffer length error 2!!!"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(printedBy([&] { EXPECT_FALSE(decode(sim::zrgFrame(0x61, test.sub, test.body))); }),
              test.complaint);
  }
}

TEST_F(EmvRequests, ADisplayRequestMetDuringAnExchangeCanBeAnsweredAtOnce) {
  // The answer's return value is recorded as the event's code, so a delivery with code 0 proves
  // that the answer went out while the 60-04 exchange was still open.
  connectSilent(NVK_DEVICE_VAQ2, [](int, int event, const uint8_t* data, int length,
                                    EMVTransactionData*, EMVCallbackRecord* request, int) {
    recordEmv(0, event, data, length, nullptr, request, emv_callbackResponseLCD(8, 2));
  }).on("60-04", {zrg(0x61, 0x01, kDisplayBody), ok("AB")});

  EXPECT_EQ(hex(exchangeZrg({0x60, 0x04}, {}, {.flags = kDeliverNotices}).data()), "AB");
  const EmvDelivery delivery = nextEvent();
  EXPECT_EQ(delivery.data, sim::zrgFrame(0x61, 0x01, kDisplayBody));
  EXPECT_EQ(delivery.code, 0);
  EXPECT_EQ(sent(), (Texts{"60-04", "61-01 08010002"}));

  // With this flag the exchange still gets its reply, but the request is discarded without a
  // callback.
  EXPECT_EQ(hex(exchangeZrg({0x60, 0x04}, {}, {.flags = kDropNotices}).data()), "AB");
  EXPECT_FALSE(events<EmvDelivery>().poll());

  // The reply in the same reports as the request.
  reader().once("60-04",
                {raw(sim::zrgFrame(0x61, 0x01, kDisplayBody) + sim::zrgFrame(0x60, 0x00, "AB"))});
  EXPECT_EQ(hex(exchangeZrg({0x60, 0x04}, {}, {.flags = kDeliverNotices}).data()), "AB");
  EXPECT_EQ(nextEvent().data, sim::zrgFrame(0x61, 0x01, kDisplayBody));
}

TEST_F(EmvRequests, ADisplayAnswerDoesNotWaitForTheCallbackToReturn) {
  // Static because the callback is a plain function pointer and its lambda cannot capture.
  static Events<int> answers;
  connectSilent(NVK_DEVICE_VAQ2,
                [](int, int, const uint8_t*, int, EMVTransactionData*, EMVCallbackRecord*, int) {
                  // The callback blocks until a second thread has sent the answer. If answering
                  // needed something held during the callback, the poll would run out after a
                  // second.
                  ASSERT_EQ(startWorker([] { answers.push(emv_callbackResponseLCD(8, 1)); }), 0);
                  EXPECT_EQ(answers.poll(1s), 0);
                });
  EXPECT_EQ(startSale(), 99);
  reader().push({zrg(0x61, 0x01, kDisplayBody)});
  EXPECT_EQ(reader().awaitRequest("61-01"), "61-01 08010001");
  stopListening();
}

TEST_F(EmvRequests, ATessolyBlinksAtTheFirstProcessingPromptOfASale) {
  connectSilent(NVK_DEVICE_TESSOLY_HID);
  EXPECT_EQ(startSale(), 0);
  // Empties the list of sent commands, so the start does not count in the first comparison below.
  sent();
  // The light command goes out for the first 811A1C prompt only; the prompt before it and the
  // repeated one send nothing.
  for (const auto& [message, commands] :
       {std::pair{"800B1C", Texts{}}, {"811A1C", Texts{"7246200101F4"}}, {"811A1C", Texts{}}}) {
    reader().push({chipPrompt(ChipDialect::kUxa, 3, message)});
    EXPECT_EQ(nextEvent().event, EMV_EVENT_REQUEST);
    EXPECT_EQ(sent(), commands);
  }
  // Despite its name, this flag is up while the listener runs, so the blink has not ended the
  // sale.
  EXPECT_TRUE(s_stopThread);
}

// The light's command is sent while the sale is listening, so frames of the sale can arrive before
// its acknowledgement. They have to be kept and delivered in order. A refusal with 6A00 concerns
// the light and leaves the sale running, while 0E01 ahead of the acknowledgement ends the sale as
// an error.
TEST_F(EmvRequests, TheBlinkLosesNoFrameThatLiesBeforeItsReply) {
  const Reply prompt = chipPrompt(ChipDialect::kUxa, 3, "41");
  // The 1024 data bytes make this a long result, which has to survive whole.
  const Reply result = chipResult(ChipDialect::kUxa, 4, "9F10 8204 00" + repeat("11", 1024));
  const struct {
    Replies frames;  ///< What the reader has for the light's command.
    int code;
  } cases[] = {{{prompt, result, ack()}, 4},
               {{prompt, ack(), result}, 4},
               {{prompt, nak(0x0E01), ack()}, -0x0E01},
               {{nak(0x6A00), prompt, result}, 4},
               {{nak(0x6A00), prompt.after(1s), result}, 4}};
  for (const auto& [frames, code] : cases) {
    connectSilent(NVK_DEVICE_TESSOLY_HID);
    EXPECT_EQ(startSale(), 0);
    reader().once("724620", frames);
    reader().push({chipPrompt(ChipDialect::kUxa, 3, "811A1C")});
    EXPECT_EQ(nextEvent().request->message[0], 0x81);
    EXPECT_EQ(nextEvent().request->message[0], 'A');
    EXPECT_EQ(nextCode(), code);
    expectNoMoreOutcomes();
  }
}

TEST_F(EmvRequests, AnswersDisplayRequestsInEachDialect) {
  // On readers 6 and 7 type 0 is sent alone, with length 1, and the value 7 is dropped. Reader 20
  // gets the full answer even then, and for reader 17 type 4 becomes FF0000.
  const struct {
    int reader;
    int type;
    std::string answer;
  } cases[] = {{7, 4, "72490106 0400 04010007"}, {7, 0, "72490106 0100 00"},
               {6, 1, "067246B0 0400 01010007"}, {6, 0, "067246B0 0100 00"},
               {20, 0, "61-01 00010007"},        {17, 4, "61-01 FF0000"}};
  for (const auto& [reader, type, answer] : cases) {
    connectSilent(reader);
    EXPECT_EQ(emv_callbackResponseLCD(type, 7), 0);
    EXPECT_EQ(lastSent(), squeezed(answer));
  }
  // A failed write returns 10 and must not leave the link marked as busy.
  reader().failWrites();
  EXPECT_EQ(emv_callbackResponseLCD(1, 7), 10);
  expectIdle();
  connect(NVK_DEVICE_QUIBB_READER);
  EXPECT_EQ(emv_callbackResponseLCD(1, 7), 2);
}

TEST_F(EmvRequests, AnswersPinRequests) {
  connectSilent(NVK_DEVICE_VAQ2);
  EMVCallbackRecord request{};
  request.pinMode = 1;
  request.ksnLength = copyCut(request.ksn, unhex("A1A2A3A4A5"));
  EXPECT_EQ(emv_callbackResponsePIN(&request, "1234"), 0);
  EXPECT_EQ(emv_callbackResponsePIN(&request, repeat("1", 1015).c_str()), 146);
  EXPECT_EQ(emv_callbackResponsePIN(&request, nullptr), 5);
  EXPECT_EQ(emv_callbackResponsePIN(nullptr, "1234"), 5);
  request.ksnLength = 51;
  EXPECT_EQ(emv_callbackResponsePIN(&request, "1234"), 5);
  // With an empty PIN and this length the frame carries no KSN, and the caller's own record is
  // changed: its length becomes 0.
  request.ksnLength = 4;
  EXPECT_EQ(emv_callbackResponsePIN(&request, ""), 0);
  EXPECT_EQ(request.ksnLength, 0);
  // Two frames for six calls: those that returned an error sent nothing.
  EXPECT_EQ(sent(), (Texts{"61-02 010500A1A2A3A4A5040031323334", "61-02 0100000000"}));

  for (const int type : {NVK_DEVICE_TINDRAL_II, NVK_DEVICE_HALVARD_PRO}) {
    connect(type);
    EXPECT_EQ(emv_callbackResponsePIN(&request, "1234"), 23);
  }
}

TEST_F(EmvRequests, ThePinReachesNeitherTheLogNorTheTap) {
  connectSilent(NVK_DEVICE_VAQ2);
  registerLogCallBk([](auto* frame, int length) { events<std::string>().push(hex(frame, length)); },
                    nullptr);
  NVK_EnableLogging(0xFF, 0);
  EMVCallbackRecord request{};
  request.pinMode = 3;
  const std::string log =
      printedBy([&] { EXPECT_EQ(emv_callbackResponsePIN(&request, "9753"), 0); });
  NVK_DisableLogging();
  // The PIN is looked for both as plain digits and as the hex dump of its ASCII bytes.
  EXPECT_EQ(log.find("9753"), std::string::npos);
  EXPECT_EQ(log.find("39 37 35 33"), std::string::npos);

  const std::string tapped = events<std::string>().next();
  // The tap gets a frame with one asterisk per digit, so the length stays true, while the reader
  // receives the real digits.
  EXPECT_EQ(tapped, hex(zrgFrame({0x61, 0x02}, unhex("03 0000 0400" + ascii("****")))));
  EXPECT_EQ(sent(), Texts{"61-02 030000040039373533"});
}

TEST_F(EmvRequests, AnswersSwipeRequestsInAUxaFrameOnEveryReader) {
  // One byte more than fits: 1019 is refused with 22, while 1018 is accepted and sent with the
  // length FA03, low byte first.
  const In swipe{repeat("3B", 1019)};
  EXPECT_EQ(emv_callbackResponseMSR(swipe.data(), 1), 1);
  for (const int type : {NVK_DEVICE_HALVARD_PRO, NVK_DEVICE_VAQ2}) {
    connectSilent(type);
    EXPECT_EQ(emv_callbackResponseMSR(nullptr, 0), 4);
    EXPECT_EQ(emv_callbackResponseMSR(swipe.data(), -1), 4);
    EXPECT_EQ(emv_callbackResponseMSR(swipe.data(), 1019), 22);
    EXPECT_EQ(emv_callbackResponseMSR(swipe.data(), 1018), 0);
    EXPECT_EQ(sent(), Texts{"72490306FA03" + repeat("3B", 1018)});
  }
}

TEST_F(EmvRequests, ASubstituteStandsBeforeTheApplicationsCallback) {
  // Passes the event on to the application's callback with code 77, which tells a delivery through
  // the substitute from a direct one.
  const EMVCallback substitute = [](int type, int event, const uint8_t* data, int length,
                                    EMVTransactionData* result, EMVCallbackRecord* request, int) {
    emv_sendCallBk(type, event, data, length, result, request, 77);
  };
  const auto codeSeen = [] {
    deliverEmvEvent({EMV_EVENT_CARD});
    const std::optional<EmvDelivery> delivery = events<EmvDelivery>().poll();
    return delivery ? delivery->code : -1;
  };
  emv_registerCallBk(substitute);
  emv_switchCallBk(substitute);
  // Registering while the substitute is active changes only the callback behind it, so events
  // still take the detour and show 77.
  emv_registerCallBk(recordEmv);
  EXPECT_EQ(codeSeen(), 77);
  emv_restoreCallBk();
  EXPECT_EQ(codeSeen(), 0);

  emv_switchCallBk(substitute);
  // This clears the application's callback too, so the substitute has nobody to pass the event to.
  // Restoring, even twice, must not bring the old callback back.
  loyalty_registerCallBk(nullptr);
  EXPECT_EQ(codeSeen(), -1);
  emv_restoreCallBk();
  emv_restoreCallBk();
  EXPECT_EQ(codeSeen(), -1);
}

}  // namespace
}  // namespace nvk::test
