/*
 * Checks the chip slot calls against simulated readers, from switching the slot and powering the
 * card to exchanging APDUs and reading DUKPT settings. Most tests are tables. A row for
 * `expectByReader` names reader types, the requests they must send and the result, 0 if left out.
 * A row for `expectByReply` gives one type, its answer, the result, the bytes handed out and
 * sometimes the room in the caller's buffer. An empty request list with result 0 means that the
 * call succeeds without asking the reader.
 */
#include "tests/harness/reader_cases.h"

namespace nvk::test {
namespace {

using namespace sim;
using ChipSlot = ReaderCasesTest;

// Gives the status call the buffer-and-length shape that the table helpers take. The length is set
// before the call, so it reads 1 even when the call fails.
int readStatus(uint8_t* out, int* length) {
  *length = 1;
  return icc_getICCReaderStatus(out);
}

TEST_F(ChipSlot, SwitchesTheSlotFunctionOfSlotReadersOnly) {
  expectByReader([] { return icc_enable(0); },
                 {{{1, 2, 7}, {"725301110131"}}, {{6, 8, 17, 20, 23}, {}, 10}, {{21}, {}, 2}});
  expectByReader(icc_disable, {{{5}, {"725301110130"}}, {{9, 13}, {}, 10}});
  expectByReader([] { return icc_enable(1); }, {{{3}, {"725301110132"}}});
  expectByReader([] { return icc_enable(2); }, {{{1, 23}, {}, 4}});
}

TEST_F(ChipSlot, ListensForCardsWhileTheReaderAnnouncesThem) {
  connect(NVK_DEVICE_TESSOLY_HID).once("7253", {nak(0x6A00)});
  emv_registerCallBk(recordEmv);
  // Neither a refused request nor a listening thread that can't be created may leave
  // `isThreadRunnning` raised.
  EXPECT_EQ(icc_enable(1), 0x6A00);
  failThreadCreation();
  const std::string console = printedBy([] { EXPECT_EQ(icc_enable(1), 10); });
  EXPECT_TRUE(console.starts_with("create thread, icc_enable: ")) << console;
  EXPECT_FALSE(isThreadRunnning);

  // Both ways of stopping must end the listener before they return, as the flag is read straight
  // afterwards. The unary plus turns the lambda into a function pointer, so that both elements of
  // the list have one type.
  for (const auto stop : {icc_disable, +[] { return icc_enable(0); }}) {
    ASSERT_EQ(icc_enable(1), 0);
    reader().push({uxa("4E200001")});
    EXPECT_EQ(events<EmvDelivery>().next().event, EMV_EVENT_CARD);
    EXPECT_EQ(stop(), 0);
    EXPECT_FALSE(isThreadRunnning);
  }
}

TEST_F(ChipSlot, ReadsTheSlotFunction) {
  // Both outputs start at -1, so one that the call leaves alone shows up. 31 gives enabled 1 and
  // notification 0, and 32 gives 1 and 1. The unknown value 33 still returns 0 but sets neither.
  const struct {
    Reply reply;
    int result, enabled, withNotification;
  } cases[] = {{ack("7201110130"), 0, 0, -1}, {ack("7201110131"), 0, 1, 0},
               {ack("7201110132"), 0, 1, 1},  {ack("7201110133"), 0, -1, -1},
               {ack("72011101"), 2, -1, -1},  {nak(0x6A00), 0x6A00, -1, -1}};
  connect(NVK_DEVICE_TINDRAL_II);
  for (const auto& each : cases) {
    reader().once("72520111", {each.reply});
    int enabled = -1, withNotification = -1;
    EXPECT_EQ(icc_getFunctionStatus(&enabled, &withNotification), each.result);
    EXPECT_EQ(enabled, each.enabled);
    EXPECT_EQ(withNotification, each.withNotification);
  }
}

TEST_F(ChipSlot, ReadsTheStatusInEachDialect) {
  expectByReader(intoBuffer(readStatus),
                 {{{1, 7, 8}, {"724624"}},
                  {{6}, {"7646610000"}},
                  {{11, 12, 17, 18, 19, 23}, {"60-14 20"}},
                  {{13, 14, 15, 16, 20}, {}, 10},
                  {{22}, {}, 2}},
                 answering("02"));
  // Type 6 builds its status from the two bytes after the first seven: 01 or 03 in the first adds
  // 2, a nonzero second adds 1. So 01 01 gives 03, 03 00 gives 02 and 02 07 gives 01. An empty
  // answer is 2 for type 1 but 10 for type 17.
  expectByReply(readStatus, {{1, ack("83"), 0, "83"},
                             {1, ack(), 2},
                             {1, nak(0x1234), 0x1234},
                             {6, ack("00000000000000 01 01"), 0, "03"},
                             {6, ack("00000000000000 03 00"), 0, "02"},
                             {6, ack("00000000000000 02 07"), 0, "01"},
                             {6, ack("00000000000000 01 01").after(1500ms), 10},
                             {17, ok("02"), 0, "02"},
                             {17, ok(), 10},
                             {17, status(0x0B), 0x0B}});
}

TEST_F(ChipSlot, PowersTheCardAndSetsTheChipTimeoutOnce) {
  // The order of rows matters: the first power-on of type 1 sends the timeout ahead of 72466E, and
  // the next row expects later ones to send 72466E alone.
  expectByReader(intoBuffer(icc_powerOnICC), {{{8}, {"72466E"}},
                                              {{1}, {"72530105011E", "72466E"}},
                                              {{1, 7}, {"72466E"}},
                                              {{6}, {"7646600000"}},
                                              {{11, 20, 23}, {"2C-12 20"}}});
  // Type 1 hands out the card's bytes alone, type 23 the whole frame around them. Two bytes of
  // data therefore need room for 18, and 17 gives 13.
  expectByReply(icc_powerOnICC, {{1, ack("3B6500"), 0, "3B6500", 3},
                                 {1, ack("3B6500"), 22, "", 2},
                                 {23, ok("3B65"), 0, sim::zrgFrame(0x2C, 0, "3B65"), 18},
                                 {23, ok("3B65"), 13, "", 17}});
  expectByReader(icc_powerOffICC, {{{1, 9}, {"72464D"}},
                                   {{6}, {"7646670000"}},
                                   {{13, 16, 17, 20, 23}, {"2C-18 20"}},
                                   {{11, 12, 18, 19}, {}}});
}

TEST_F(ChipSlot, ExchangesApdusUpToEachReadersLimit) {
  const auto sending = [](size_t count) {
    return intoBuffer(of(icc_exchangeAPDU, repeat("A4", count)));
  };
  expectByReader(sending(512),
                 {{{1, 8}, {"724641" + repeat("A4", 512)}}, {{6, 13, 15, 16}, {}, 10}},
                 answering("9000"));
  // The length is checked before the type: type 6 refuses 512 bytes with 10, but 513 with 4.
  expectByReader(sending(513), {{{1, 6, 21}, {}, 4}});
  expectByReader(sending(1023), {{{11, 17, 20, 23}, {"2C-13 20" + repeat("A4", 1023)}}});
  expectByReader(sending(1024), {{{23}, {}, 146}});

  // Type 1 puts 06 ahead of the card's answer, so 9000 needs three bytes of room. Type 23 hands
  // out the two bytes alone.
  expectByReply(of(icc_exchangeAPDU, "00A40400"), {{1, ack("9000"), 0, "069000", 3},
                                                   {1, ack("9000"), 22, "", 2},
                                                   {1, ack(), 2},
                                                   {23, ok("9000"), 0, "9000", 2},
                                                   {23, ok("9000"), 146, "", 1}});
}

TEST_F(ChipSlot, EncryptedApdusAreForUxaReaders) {
  const auto sending = [](size_t count) {
    return intoBuffer(of(icc_exchangeEncryptedAPDU, repeat("C3", count)));
  };
  expectByReader(sending(124),
                 {{{1, 6}, {"724663" + repeat("C3", 124)}}, {{17, 20}, {}}, {{14}, {}, 10}},
                 answering("9000"));
  expectByReader(sending(125), {{{1}, {}, 22}});
  expectByReader(intoBuffer(icc_getAPDU_KSN), {{{2, 6}, {"724662"}}, {{23}, {}}, {{16}, {}, 10}});
  expectByReply(icc_getAPDU_KSN, {{1, ack("FFFF9876"), 0, "FFFF9876"}});
}

TEST_F(ChipSlot, ReadsTheExpiryDateOption) {
  expectByReader(intoBuffer(icc_getExpiryDateOption),
                 {{{1, 6, 7}, {"72520108"}}, {{2, 8, 9, 17}, {}, 2}}, answering("30"));
  expectByReply(icc_getExpiryDateOption, {{1, ack("7201080130"), 0, "067201080130"}});
}

TEST_F(ChipSlot, KeepsDukptSettingsWhereEachModelHasThem) {
  expectByReader(
      [] { return icc_setKeyTypeForICCDUKPT(1); },
      {{{1, 6, 9}, {"785301020101"}}, {{7}, {"725301010101"}}, {{2}, {}}, {{17}, {}, 2}});
  expectByReader([] { return icc_setKeyTypeForICCDUKPT(2); }, {{{1}, {}, 4}});
  expectByReader([] { return icc_setKeyFormatForICCDUKPT(0); },
                 {{{8}, {"785301030100"}}, {{7}, {"725301020100"}}});
  // Which formats are valid depends on the model: types 7 and 8 take 0 but refuse 2.
  expectByReader([] { return icc_setKeyFormatForICCDUKPT(2); },
                 {{{1, 3, 5}, {"785301030102"}}, {{6, 7, 8}, {}, 4}});

  uint8_t type = 0, format = 0;
  connect(NVK_DEVICE_HALVARD_PRO).once("78520102", {ack("7801020101")});
  EXPECT_EQ(icc_getKeyTypeForICCDUKPT(&type), 0);
  EXPECT_EQ(type, 1);
  connect(NVK_DEVICE_TINDRAL_II).once("72520102", {ack("7201020101")});
  EXPECT_EQ(icc_getKeyFormatForICCDUKPT(&format), 0);
  EXPECT_EQ(format, 1);
  // One byte more than the five of a well-formed answer makes the call return 2.
  reader().once("72520102", {ack("720102010000")});
  EXPECT_EQ(icc_getKeyFormatForICCDUKPT(&format), 2);
}

// The caller's capacity is no count of bytes: one who reads that many would read its own filler.
TEST_F(ChipSlot, ACallWithNothingToDoGivesNoBytes) {
  const auto encrypted = [](uint8_t* out, int* length) {
    // The temporary `In` lives until the call has returned, so the pointer into it stays valid
    // throughout.
    return icc_exchangeEncryptedAPDU(In{"00A4"}.data(), 2, out, length);
  };
  const struct {
    int type;
    std::function<int(uint8_t*, int*)> call;
  } cases[] = {
      {NVK_DEVICE_VAQ2, encrypted},
      {NVK_DEVICE_TZ2140_USB, icc_getAPDU_KSN},
  };
  for (const auto& [type, call] : cases) {
    SCOPED_TRACE(type);
    connect(type);
    Out out{16};
    EXPECT_EQ(call(out.data(), &out.length), 0);
    EXPECT_EQ(out.length, 0);
    EXPECT_EQ(sent(), Texts{});
  }
}

TEST_F(ChipSlot, OnlyTheCardCommandsGiveTheCodesOfTheZrgSide) {
  uint8_t status = 0;
  EXPECT_EQ(icc_getICCReaderStatus(&status), 147);
  EXPECT_EQ(icc_disable(), 1);

  connect(NVK_DEVICE_VAQ2);
  EXPECT_EQ(icc_getVersion(nullptr), 11);
  EXPECT_EQ(icc_powerOnICC(nullptr, nullptr), 5);
  EXPECT_EQ(icc_getAPDU_KSN(nullptr, nullptr), 4);
  {
    // The inner block drops this flag before the next one is raised, so 165 and 148 each come from
    // one flag.
    const FlagScope scan{isCMRBusy};
    EXPECT_EQ(icc_powerOffICC(), 165);
  }
  const FlagScope swipe{isMSRBusy};
  EXPECT_EQ(icc_getICCReaderStatus(&status), 148);
  EXPECT_EQ(icc_getKeyTypeForICCDUKPT(&status), 5);
  EXPECT_EQ(sent(), Texts{});
}

}  // namespace
}  // namespace nvk::test
