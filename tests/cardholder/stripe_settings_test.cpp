#include "tests/harness/reader_cases.h"

namespace nvk::test {
namespace {

using namespace sim;
using StripeSettings = ReaderCasesTest;

int readMask(uint8_t* out, int* length) {
  *length = 1;
  return msr_getExpirationMask(out);
}

int readSetting(uint8_t* out, int* length) { return msr_getSetting(0x50, out, length); }

TEST_F(StripeSettings, AreWrittenInEachDialect) {
  const struct {
    std::function<int()> call;
    std::string setting;
  } cases[] = {{msr_disable, "1A0130"},
               {[] { return msr_setClearPANID(6); }, "490106"},
               {[] { return msr_setExpirationMask(7); }, "500130"},
               {[] { return msr_setExpirationMask(0); }, "500131"},
               {[] { return msr_setSwipeForcedEncryptionOption(1, 0, 5, 1); }, "84010D"},
               {[] { return msr_setSwipeMaskOption(0, 1, 0); }, "860102"}};
  for (const auto& [call, setting] : cases) {
    expectByReader(call, {{{1, 3, 5}, {"735301" + setting}},
                          {{2}, {"53" + setting}},
                          {{21, 22}, {"EJK 53" + setting}},
                          {{6, 23}, {}, 2}});
  }
  expectByReader([] { return msr_setSwipeEncryption(2); },
                 {{{1}, {"7353014C0132"}}, {{2}, {"534C0132"}}, {{21}, {}, 2}});
  expectByReader([] { return msr_setSwipeEncryption(256); }, {{{1}, {}, 4}});
  expectByReader(msr_disable, {{{2}, {"531A0130"}, 0x6A00}, {{21}, {"EJK 531A0130"}, 10}},
                 [](const Request&) { return Replies{nak(0x6A00)}; });
}

TEST_F(StripeSettings, AreAskedForInEachDialect) {
  const std::pair<int (*)(uint8_t*), std::string> cases[] = {
      {msr_getClearPANID, "49"},
      {msr_getExpirationMask, "50"},
      {msr_getSwipeEncryption, "4C"},
      {msr_getSwipeForcedEncryptionOption, "84"},
      {msr_getSwipeMaskOption, "86"}};
  for (const auto& [read, id] : cases) {
    const ReaderCase gravik =
        id == "4C" ? ReaderCase{{21}, {}, 2} : ReaderCase{{21}, {"EJK 52" + id}, 2};
    expectByReader([read = read] { return read(Out{1}.data()); },
                   {{{1}, {"735201" + id}, 2}, {{2}, {"52" + id}, 2}, gravik, {{17}, {}, 2}});
    expectByReader([read = read] { return read(nullptr); }, {{{1}, {}, 4}, {{23}, {}, 5}});
  }
}

TEST_F(StripeSettings, GiveAValueOnlyWhenTheReplyHoldsOne) {
  expectByReply(readMask, {{1, ack("7301500130"), 0, "30"},
                           {1, ack("73015001"), 2},
                           {1, nak(0x6A00), 0x6A00},
                           {1, uxa("15 6A01 000000"), 0x6A01},
                           {1, uxa("15 6A01 00"), 10},
                           {2, uxa("50 01 31 00"), 0, "31"},
                           {2, uxa("99 01 31"), 0, "31"},
                           {2, uxa("99 01 31 00"), 10},
                           {2, uxa("50 01"), 2},
                           {2, nak(0x6A00), 0, "00"},
                           {21, raw("06 02 50 01 31 03 61"), 0, "31"},
                           {22, raw("15 02 50 01 31 03 61"), 10}});
}

TEST_F(StripeSettings, OfAnyLengthAreRead) {
  expectByReply(readSetting, {{1, ack("730150 01 00"), 0, "00"},
                              {1, ack("730150 04 03 414243"), 0, "414243"},
                              {1, ack("730150 04 03 414243"), 22, "", 2},
                              {1, ack("730150 04 03 4142"), 2},
                              {1, ack("730150 04 07 414243"), 2},
                              {1, nak(0x6A00), 0x6A00},
                              {1, ack("730150 01 30"), 4, "", 0},
                              {2, uxa("50 01 31 00"), 0, "31"},
                              {2, uxa("99 02 01"), 0, "01"},
                              {2, uxa("99 03 02 4142"), 0, "4142"},
                              {2, uxa("50 03 02 4142"), 0, "02"},
                              {2, uxa("15 6A 01"), 0, "01"},
                              {2, uxa("99 03 02 41"), 2},
                              {2, uxa("99 07 02 4142"), 2},
                              {2, uxa("50 01"), 10},
                              {21, ack(), 2}});
}

TEST_F(StripeSettings, OfAnyLengthAreWritten) {
  const auto writing = [](size_t count) {
    return [value = In{repeat("AB", count)}] {
      return msr_setSetting(0x77, value.data(), value.length());
    };
  };
  expectByReader(writing(0), {{{1}, {}, 4}, {{23}, {}, 5}});
  expectByReader(writing(1), {{{1}, {"735301 77 01 AB"}}, {{21}, {}, 2}});
  expectByReader(writing(121), {{{5}, {"735301 77 7A 79" + repeat("AB", 121)}}});
  expectByReader(writing(122), {{{5}, {}, 4}});
  expectByReader(writing(123), {{{2}, {"53 77 7C 7B" + repeat("AB", 123)}}});
  expectByReader(writing(124), {{{2}, {}, 4}});
}

TEST_F(StripeSettings, HoldTheReadingMode) {
  expectByReader([] { return msr_captureMode(1, 1); },
                 {{{1}, {"7353011A0133"}}, {{2}, {"531A0132"}}, {{21}, {}, 2}});
  expectByReader([] { return msr_captureMode(1, 0); }, {{{3}, {"7353011A0132"}}});
  expectByReader([] { return msr_captureMode(0, 1); }, {{{1}, {}, 4095}, {{2}, {"531A0131"}}});
  expectByReader([] { return msr_captureMode(2, 0); }, {{{1, 23}, {}, 4}});

  const std::pair<std::string, std::vector<int>> modes[] = {{"30", {0, 0, -1, -1}},
                                                            {"31", {0, 1, 0, 0}},
                                                            {"32", {0, 1, 1, 0}},
                                                            {"33", {0, 1, 1, 1}},
                                                            {"34", {2, -1, -1, -1}}};
  connect(NVK_DEVICE_TESSOLY_KB);
  for (const auto& [mode, expected] : modes) {
    reader().once("521A", {uxa("1A01" + mode)});
    std::vector got(4, -1);
    got[0] = msr_getFunctionStatus(&got[1], &got[2], &got[3]);
    EXPECT_EQ(got, expected);
  }
}

TEST_F(StripeSettings, HoldTheWhiteList) {
  expectByReader(intoBuffer(msr_RetrieveWhiteList),
                 {{{1, 3}, {"78464D01"}, 2}, {{2}, {"464D01"}, 10}, {{21}, {}, 2}});
  expectByReply(msr_RetrieveWhiteList, {{1, ack("0200 4142"), 0, "4142"},
                                        {1, ack("0000"), 0, "", 2},
                                        {1, ack("0200 4142"), 22, "", 1},
                                        {1, ack("0300 4142"), 2},
                                        {1, nak(0x6A00), 0x6A00},
                                        {2, uxa("0100 41"), 0, "41"},
                                        {2, uxa("1500" + repeat("41", 21)), 0, repeat("41", 21)},
                                        {2, nak(0x6A00), 22}});

  const auto writing = [](size_t count) {
    return [list = In{repeat("AB", count)}] {
      return msr_setWhiteList(list.data(), list.length(), nullptr);
    };
  };
  expectByReader(
      writing(119),
      {{{1, 5}, {"78464D03 7700" + repeat("AB", 119) + "0000"}}, {{3}, {}, 10}, {{23}, {}, 2}});
  expectByReader(writing(120), {{{1}, {}, 4}, {{2}, {"464D03 7800" + repeat("AB", 120) + "0000"}}});
  expectByReader(writing(0), {{{1, 23}, {}, 4}});
}

TEST_F(StripeSettings, SwitchTheInterface) {
  expectByReader([] { return msr_switchUSBInterfaceMode(1); },
                 {{{1, 3, 5}, {"78530110020200"}}, {{2, 21}, {}, 2}});
  expectByReader([] { return msr_switchUSBInterfaceMode(0); }, {{{1, 2}, {"EJK 53230130"}}});
}

TEST_F(StripeSettings, ForwardTheChipKeySettings) {
  expectByReader([] { return msr_setKeyTypeForICCDUKPT(1); }, {{{1}, {"785301020101"}}});
  expectByReader([] { return msr_setKeyFormatForICCDUKPT(2); }, {{{1}, {"785301030102"}}});
  expectByReader([] { return msr_getKeyTypeForICCDUKPT(Out{1}.data()); }, {{{1}, {"78520102"}, 2}});
  expectByReader([] { return msr_getKeyFormatForICCDUKPT(Out{1}.data()); },
                 {{{1}, {"78520103"}, 2}});
  expectByReader([] { return msr_getVersion(nullptr); }, {{{1, 21}, {}, 23}, {{23}, {}, 11}});
}

TEST_F(StripeSettings, AnswerWithTheUxaCodesOnEveryReader) {
  EXPECT_EQ(msr_disable(), 1);
  connect(NVK_DEVICE_VAQ2);
  const FlagScope swipe{isMSRBusy};
  EXPECT_EQ(msr_disable(), 5);
  EXPECT_EQ(msr_captureMode(2, 0), 4);

  connect(NVK_DEVICE_TESSOLY_HID);
  EXPECT_EQ(msr_getClearPANID(nullptr), 5);
  EXPECT_EQ(msr_setSetting(1, nullptr, 1), 4);
  const FlagScope entry{isPINBusy};
  EXPECT_EQ(msr_switchUSBInterfaceMode(1), 6);
}

TEST_F(StripeSettings, OnlyTheHidTypesKeepTheirInterfaceWhileBusy) {
  const auto toHid = [] { return msr_switchUSBInterfaceMode(0); };
  {
    const FlagScope entry{isPINBusy};
    expectByReader(toHid, {{{1}, {}, 6}, {{2}, {"EJK 53230130"}}});
  }
  const FlagScope swipe{isMSRBusy};
  expectByReader(toHid, {{{1}, {}, 5}, {{2}, {"EJK 53230130"}}});
}

}  // namespace
}  // namespace nvk::test
