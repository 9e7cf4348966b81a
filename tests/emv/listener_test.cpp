/*
 * Checks how the library listens to the reader after a step has been started: which frames end the
 * step, which are passed on and which are ignored. Most tests start a sale, push frames from the
 * simulated reader and take the resulting callback events from a queue. A result, an error or the
 * wait time ends the listening, so each case finishes by checking that no further outcome follows.
 * The last test hands frames straight to the parser instead.
 */
#include "tests/emv/chip_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using EmvListener = ChipTest;

TEST_F(EmvListener, AnErrorEndsTheStep) {
  // Two hex digits make a byte, so this keeps the first 63 bytes of a frame that announces 100
  // data bytes; the rest does not come.
  const std::string brokenOff = sim::zrgFrame(0x60, 0x00, repeat("11", 100)).substr(0, 2 * 63);
  // A refusing status is reported as 0xD00 plus the status, so 0x0A becomes 0xD0A. A frame that is
  // too long or breaks off gives 10.
  const struct {
    ChipReader model;
    Reply frame;
    int code;
    std::optional<std::string> data;
  } cases[] = {
      {kTindralChip, nak(0x0E01), 0x0E01, "0E01"},
      {kHalvardChip, raw("02 0900 06 06 06 03"), 2, "090006060603"},
      {kTindralChip, uxa(repeat("11", 4091)), 10, {}},
      {kVaq2Chip, zrg(0x60, 0x0A, "01"), 0xD0A, sim::zrgFrame(0x60, 0x0A, "01")},
      {kVaq2Chip, zrg(0x60, 0x23), 0xD23, {}},
      {kVaq2Chip, zrg(0x60, 0x00, repeat("11", 4200)), 10, {}},
      {kVaq2Chip, raw(brokenOff).in(Reports::kUxa), 10, brokenOff},
  };
  for (const auto& [model, frame, code, data] : cases) {
    connectSilent(model.type);
    EXPECT_EQ(startSale(), model.runs);
    reader().push({frame.after(1s)});
    const EmvDelivery error = nextEvent();
    EXPECT_EQ(std::tuple(error.readerType, error.event, error.code),
              std::tuple(model.type, 15, code));
    EXPECT_TRUE(error.request && !error.result);
    // Without expected data the value is compared with itself, so the check passes.
    EXPECT_EQ(error.data, data.value_or(error.data));
    expectNoMoreOutcomes();
  }
}

TEST_F(EmvListener, PassesOnRequestsAndIgnoresTheRest) {
  const std::string swipeFrame = sim::zrgFrame(0x61, 0x03, "AB");
  const struct {
    ChipReader model;
    Replies frames;
    std::string swipeData;
  } cases[] = {
      {kTindralChip, {uxa("497203 0000"), uxa("274603 0100 CD"), uxa("497203 0100 AB")}, "AB"},
      {kHalvardChip, {uxa("497203 0100 CD"), uxa("274603 0100 AB")}, "AB"},
      {kVaq2Chip,
       {raw("600A"), zrg(0x18, 0x00, "01"), zrg(0x60, 0x04), raw(swipeFrame)},
       swipeFrame},
  };
  for (const auto& [model, frames, swipeData] : cases) {
    connectSilent(model.type);
    EXPECT_EQ(startSale(), model.runs);
    reader().push(frames);
    // The prompt and the result show that the listener outlived the frames it had to ignore, among
    // them a swipe of length 0 and one with the other reader's prefix.
    reader().push({chipPrompt(model.dialect, 1, "41"), chipResult(model.dialect, 3, "9F3901 05")});

    const EmvDelivery swipe = nextEvent();
    EXPECT_EQ(std::tuple(swipe.event, swipe.request->callbackType, swipe.data),
              std::tuple(13, 3, swipeData));
    EXPECT_EQ(nextEvent().request->message[0], 'A');
    EXPECT_EQ(nextCode(), 3);
    expectNoMoreOutcomes();
  }
}

TEST_F(EmvListener, AResultBehindAPromptInTheSameReportsEndsTheStep) {
  connectSilent(NVK_DEVICE_VAQ2);
  EXPECT_EQ(startSale(), 99);
  const std::string prompt = sim::zrgFrame(0x61, 0x01, "01 0100 1E 0200 454E 0100 41 0000");
  const std::string result = sim::zrgFrame(0x60, 0x00, "00 DFEE25 02 0003");
  // Both frames arrive as one piece, so the bytes behind the prompt must be kept and parsed as a
  // frame of their own.
  reader().push({raw(prompt + result)});
  EXPECT_EQ(nextEvent().request->message[0], 'A');
  EXPECT_EQ(nextCode(), 3);
  expectNoMoreOutcomes();
}

// Status 0x23 ends a step with a result here, whereas under command 0x60 the same status is the
// error 0xD23.
TEST_F(EmvListener, TheUnifiedCommandHasMoreResultStatuses) {
  connectSilent(NVK_DEVICE_VAQ2);
  for (const uint8_t status : unhex("00 23 30 57 59")) {
    EXPECT_EQ(startSale(), 99);
    reader().push({zrg(0x02, status, "00 DFEE25 02 0002")});
    EXPECT_EQ(nextCode(), 2) << +status;
  }
}

TEST_F(EmvListener, GivesUpAtTheWaitTime) {
  sdkWaitTime = 20;
  for (const ChipReader& model : {kTindralChip, kVaq2Chip}) {
    connectSilent(model.type);
    EXPECT_EQ(startSale(), model.runs);
    // Error codes come out of nextCode() negated, so -8 stands for an error event with code 8.
    const Millis waited = durationOf([] { EXPECT_EQ(nextCode(), -8); });
    EXPECT_TRUE(waited >= 20s && waited < 21s) << waited.count();
    expectNoMoreOutcomes();
  }
}

TEST_F(EmvListener, KeepsOtherCommandsOffTheLinkAndGivesWayToAnAnswer) {
  connectSilent(NVK_DEVICE_VAQ2);
  EXPECT_EQ(startSale(), 99);
  uint8_t slot = 0;
  EXPECT_EQ(icc_getICCReaderStatus(&slot), 150);

  // While this flag is up the listener must leave the link alone. The pause lets it notice the
  // flag before the result arrives; the result then waits unread and is delivered once the flag is
  // lowered.
  FlagScope answering{s_cmd_flag};
  sleepFor(150ms);
  reader().push({chipResult(ChipDialect::kZrg, 2)});
  EXPECT_FALSE(events<EmvDelivery>().poll(1s));
  answering.end();
  EXPECT_EQ(nextCode(), 2);
}

TEST_F(EmvListener, ATz9120WithAnOutsideDisplayGoesOnAfterItsResult) {
  connectSilent(NVK_DEVICE_TZ9120);
  // With this flag set, the result does not end the listening, so the prompt behind it is still
  // delivered and the test has to stop the listener itself. The next start clears the flag.
  extLCDMessage = true;
  EXPECT_EQ(complete(), 0);
  reader().push({chipResult(ChipDialect::kTz9120, 2), chipPrompt(ChipDialect::kTz9120, 3, "41")});
  EXPECT_EQ(nextCode(), 2);
  EXPECT_EQ(nextEvent().event, EMV_EVENT_REQUEST);
  stopListening();

  EXPECT_EQ(startSale(), 0);
  EXPECT_FALSE(extLCDMessage);
}

TEST_F(EmvListener, WithoutACallbackNoAutomaticStepIsTaken) {
  emv_setAutoAuthenticateTransaction(1);
  insertCard(kVaq2Chip, nullptr);
  EXPECT_EQ(startSale(), 99);
  expectNoMoreOutcomes();
  // The single command is the start; no authenticate step followed it.
  EXPECT_EQ(sent().size(), 1U);
}

TEST_F(EmvListener, ErrorAndEventFramesAreToldFromResults) {
  connectSilent(NVK_DEVICE_TZ9120);
  // On reader 20 the top bit is dropped from the data, so B1 is reported as 31, and only 32
  // carries its own value, 50, as the code. The other readers' events leave out the leading byte,
  // and an empty event text means that no callback is expected.
  const struct {
    int reader;
    std::string frame;
    std::string event;  ///< With its data and code.
  } cases[] = {{20, "B1", "13 31 0"}, {20, "32", "13 32 50"},
               {20, "03", "13 03 0"}, {20, "33", ""},
               {20, "", ""},          {17, "15 0E0100", "15 0E0100 2"},
               {17, "15 0E01", ""},   {1, "06 0003 00", "0 000300 0"},
               {2, "06 0003 00", ""}};
  for (const auto& [reader, text, event] : cases) {
    In frame{text};
    processReceivedData(reader, frame.data(), frame.length());
    const std::optional<EmvDelivery> got = events<EmvDelivery>().poll();
    EXPECT_EQ(
        got ? std::to_string(got->event) + " " + got->data + " " + std::to_string(got->code) : "",
        event);
    EXPECT_TRUE(!got || got->request->callbackType == EMV_REQUEST_RESULT);
  }
}

}  // namespace
}  // namespace nvk::test
