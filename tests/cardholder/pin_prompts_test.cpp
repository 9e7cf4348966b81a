// What the prompts check and send.

#include "tests/cardholder/pin_fixture.h"

namespace nvk::test {
namespace {

using namespace sim;
using PinPrompts = PinTest;

#define CALL(...) [] { return __VA_ARGS__; }

const uint8_t* const kValue = kPromptValue.data();
const std::string kLong(256, 'x');

int creditOrDebit(uint8_t* out, int* length) {
  return pin_promptCreditDebit("$", 1, "1.50", 4, 10, out, length);
}

TEST_F(PinPrompts, SendTheirBytesAndWaitTheirTime) {
  const std::string value = hex(kPromptValue);
  const struct {
    int type;
    int (*prompt)();
    std::string request;
    Millis deadline;
  } cases[] = {
      {6, CALL(pin_getPIN(0, 1, nullptr, 0, 1, 2, nullptr, 0)), "7646AE010000", 3s},
      {8, CALL(pin_getEncryptedPIN(17, "411112", 6, "AB", 2, 2)), "754607 11 343131313132 02 4142",
       2s},
      {8, CALL(pin_promptForKeyInput(90, 3, 0, 16, 16, 1)),
       "754622 00 10 10" + plain(pin_getSecureMessage(90, 3)), 1s},
      {9, CALL(pin_promptForAmountInput(2, 0, 1, 9, 1)),
       "754623 00 09 01" + plain(pin_getSecureMessage(2, 0)), 1s},
      {23, CALL(pin_getFunctionKey(0)), "62-02", 1s},
      {23, CALL(pin_getFunctionKey(-7)), "62-02", 6s},
      {23, CALL(pin_getFunctionKey(175)), "62-02", 171s},
      {17, CALL(pin_capturePin(0, 0x91, nullptr, 0, 4, 4, nullptr, 0)), "62-01 91 00 04 04 00",
       181s},
      {23, CALL(pin_capturePin(180, 0, nullptr, 0, 4, 4, nullptr, 0)), "62-01 00 00 04 04 00",
       171s},
      {23, CALL(pin_promptForNumericKeyWithSwipe(3, 7, 1, 16, "AB", 2, "C", 1, kValue, 256)),
       "62-05 07 10 01 04 4142 00 43" + value + "0005", 6s},
      {23, CALL(pin_promptForNumericKeyWithSwipe(0, 0, 1, 2, "AB", 2, nullptr, 0, kValue, 256)),
       "62-05 00 02 01 02 4142" + value + "0000", 181s},
      {23, CALL(pin_promptForNumericKey(0, 0, 1, 2, nullptr, 0, kValue, 256)),
       "62-03 00 02 01" + value, 1s},
      {23, CALL(pin_promptForNumericKey(200, 0, 1, 2, nullptr, 0, kValue, 256)),
       "62-03 00 02 01" + value, 201s},
      {23, CALL(pin_promptForAmount(171, 1, 2, nullptr, 0, kValue, 256)), "62-04 00 02 01" + value,
       171s},
      {23, CALL(pin_inputFromPrompt(1, 6, 5, 1, 64, "EN", 7, "Name?", 4, 2)),
       "62-06 01 06 05 40 01 454E 07 0005 4E616D6500 0002", 3s},
      {23, CALL(pin_inputFromPrompt(0, 9, 9, 1, 20, "EN", 0, nullptr, 0, 0)),
       "62-06 00 09 09 14 01 454E 00 0001 00 0000", 181s},
  };
  for (const auto& [type, prompt, request, deadline] : cases) {
    SCOPED_TRACE(request.substr(0, 30));
    connectPad(type);
    isTZ7190 = true;
    ASSERT_EQ(prompt(), 0);
    EXPECT_EQ(withoutBlanks(sent()), withoutBlanks({request}));
    EXPECT_FALSE(deliveries<PINData>().poll(deadline - 1ms));
    EXPECT_TRUE(deliveries<PINData>().poll(1400ms));
    EXPECT_EQ(outcome(), Texts{});
  }
}

TEST_F(PinPrompts, RefuseBadArguments) {
  const struct {
    int type;
    int result;
    std::vector<int (*)()> calls;
  } cases[] = {
      {6,
       4,
       {CALL(pin_getPIN(1, 0, nullptr, 0, 1, 1, "EN", 2)),
        CALL(pin_getPIN(1, 1, "4", 1, 1, 1, "EN", 2)),
        CALL(pin_getPIN(4, 1, nullptr, 0, 1, 1, "EN", 2)),
        CALL(pin_getPIN(0, 1, nullptr, 0, 1, -1, "EN", 2)),
        CALL(pin_getPIN(1, 1, nullptr, 0, 1, 1, nullptr, 2))}},
      {kPassThrough,
       4,
       {CALL(pin_getEncryptedPIN(18, "41111", 5, nullptr, 0, 1)),
        CALL(pin_getEncryptedPIN(0, "4111", 4, nullptr, 0, 1)),
        CALL(pin_getEncryptedPIN(0, "41111", 5, nullptr, 1, 1)),
        CALL(pin_getEncryptedPIN(0, "41111", 5, "", 0, 1)),
        CALL(pin_getEncryptedPIN(0, "41111", 5, kLong.c_str(), 256, 1)),
        CALL(pin_promptForKeyInput(91, 0, 0, 1, 2, 1)),
        CALL(pin_promptForKeyInput(1, 5, 0, 1, 2, 1)),
        CALL(pin_promptForKeyInput(1, 0, 2, 1, 2, 1)),
        CALL(pin_promptForAmountInput(1, 0, 3, 2, 1)),
        CALL(pin_promptForAmountInput(1, 0, 1, 17, 1)), CALL(pin_getFunctionKey(256)),
        CALL(pin_setKeyValues(2)), CALL(pin_sendBeep(199, 16)), CALL(pin_sendBeep(200, 65536))}},
      {23,
       5,
       {CALL(pin_getFunctionKey(181)),
        CALL(pin_capturePin(181, 0, nullptr, 0, 4, 4, nullptr, 0)),
        CALL(pin_capturePin(5, 0x110, nullptr, 0, 4, 4, nullptr, 0)),
        CALL(pin_capturePin(5, 0, nullptr, 1, 4, 4, nullptr, 0)),
        CALL(pin_capturePin(5, 0, kValue, 256, 4, 4, nullptr, 0)),
        CALL(pin_capturePin(5, 0, nullptr, 0, 3, 4, nullptr, 0)),
        CALL(pin_capturePin(5, 0, nullptr, 0, 4, 13, nullptr, 0)),
        CALL(pin_capturePin(5, 0, nullptr, 0, 4, 4, "", 1)),
        CALL(pin_capturePinExt(0, nullptr, 0, 4, 4, kLong.c_str(), 256, nullptr, 0)),
        CALL(pin_capturePinExt(0, nullptr, 0, 4, 4, nullptr, 0, "A", -1)),
        CALL(pin_promptForNumericKeyWithSwipe(65536, 0, 1, 2, "", 0, "", 0, kValue, 256)),
        CALL(pin_promptForNumericKeyWithSwipe(5, 0, 1, 2, "", 0, kLong.c_str(), 17, kValue, 256)),
        CALL(pin_promptForNumericKey(5, 2, 1, 2, "", 0, kValue, 256)),
        CALL(pin_promptForNumericKey(5, 0, 1, 2, "A", -1, kValue, 256)),
        CALL(pin_promptForNumericKey(5, 0, 1, 2, "", 0, kValue, 255)),
        CALL(pin_promptForAmount(181, 1, 2, "", 0, kValue, 256)),
        CALL(pin_promptForAmount(5, 1, 16, "", 0, kValue, 256)),
        CALL(pin_inputFromPrompt(1, 0, 7, 1, 9, "EN", 0, "", 0, 5)),
        CALL(pin_inputFromPrompt(0, 0, 0, 1, 9, "ENG", 0, "", 0, 5)),
        CALL(pin_inputFromPrompt(0, 0, 0, 1, 21, "EN", 6, "", 0, 5)),
        CALL(pin_inputFromPrompt(0, 0, 0, 1, 2, "EN", 0, "AB", 2, 5)),
        CALL(pin_getPanEntry(0, 0, 0, 0, 0, 5, 2)),
        CALL(pin_getPanEntry(0, 0, 0, 0, 0, 65536, 0)),
        CALL(creditOrDebit(nullptr, nullptr))}},
      {20,
       5,
       {CALL(pin_getPAN(2, 5)), CALL(pin_getPAN(0, 65536)), CALL(pin_getEncryptedOnlinePIN(5, 5)),
        CALL(pin_getEncryptedOnlinePIN(0, 256))}},
  };
  for (const auto& [type, result, calls] : cases) {
    connectPad(type);
    isTZ7190 = true;
    for (const auto& call : calls) {
      EXPECT_EQ(call(), result) << "reader " << type << ", call " << &call - calls.data();
    }
    EXPECT_EQ(sent(), Texts{});
  }
}

TEST_F(PinPrompts, RefuseReadersAndModesThatLackThem) {
  EXPECT_EQ((std::vector{halvardPin(), rkPin(), functionKey(), capturePin(), panEntry(),
                         pin_cancelPINEntry(), felica_cancelCodeEntry(), pin_getPAN(0, 0)}),
            (std::vector{1, 1, 1, 1, 1, 1, 1, 147}));

  expectByReader(halvardPin, {{{8, 23}, {}, 2}});
  expectByReader(rkDigits, {{{1, 6, 17}, {}, 23}, {{23}, {}, 11}});
  expectByReader(functionKey, {{{6, 20}, {}, 23}});
  expectByReader(CALL(pin_getPAN(0, 0)), {{{9, 23}, {}, 2}});
  expectByReader(intoBuffer(creditOrDebit), {{{9, 20}, {}, 11}});
  expectByReader(CALL(pin_inputFromPrompt(0, 0, 0, 1, 9, "EN", 0, "", 0, 5)), {{{23}, {}, 11}});
  expectByReader(CALL(pin_getVersion(nullptr)), {{{9, 21}, {}, 23}, {{23}, {}, 11}});

  AutoPollOn = true;
  EXPECT_EQ(functionKey(), 11);
  RK9PassThroughModeOn = true;
  EXPECT_EQ(rkPin(), 11);
  EXPECT_EQ(intoBuffer(creditOrDebit)(), 23);
  EXPECT_EQ(pin_setKeyValues(1), 0);
}

TEST_F(PinPrompts, RefuseDuringOtherWork) {
  const auto during = [](Flag& work, const std::vector<std::function<int()>>& calls) {
    const FlagScope running{work};
    std::vector<int> results;
    for (const auto& call : calls) results.push_back(call());
    return results;
  };
  const auto question = intoBuffer(creditOrDebit);
  connectPad(23);
  EXPECT_EQ(during(isMSRBusy, {capturePin, amount, panEntry, question}),
            (std::vector{5, 5, 5, 148}));
  EXPECT_EQ(during(isCMRBusy, {digits, amount, panEntry, question}), std::vector(4, 165));
  connectPad(9);
  EXPECT_EQ(during(isMSRBusy, {rkPin, functionKey, halvardPin}), (std::vector{5, 5, 5}));
  EXPECT_EQ(during(isPINBusy, {CALL(pin_setKeyValues(0)), CALL(pin_sendBeep(200, 16))}),
            (std::vector{6, 6}));
  connectPad(20);
  EXPECT_EQ(during(isMSRBusy, {CALL(pin_getPAN(0, 0)), CALL(pin_getEncryptedOnlinePIN(0, 5))}),
            (std::vector{148, 5}));
  EXPECT_EQ(sent(), Texts{});
}

TEST_F(PinPrompts, StartOnlyWhatThePadAccepted) {
  const auto text = CALL(pin_inputFromPrompt(0, 0, 0, 1, 9, "EN", 0, "", 0, 1));
  const struct {
    int type;
    int (*prompt)();
    Replies replies;
    int result;
  } cases[] = {{6, halvardPin, {nak(3)}, 0},
               {6, halvardPin, {nak(4)}, 4},
               {8, rkPin, {nak(0x6A00)}, 0x6A00},
               {8, rkPin, {nak(3)}, 3},
               {8, rkPin, {uxa("15 6A00 00")}, 2},
               {9, rkDigits, {uxa("41")}, 2},
               {9, rkDigits, {}, 10},
               {23, text, {status(0x63)}, 0},
               {23, digits, {status(0x63)}, 99},
               {23, capturePin, {status(0x0B)}, 11},
               {23, functionKey, {}, 10}};
  for (const auto& [type, prompt, replies, result] : cases) {
    connectPad(type).once("", replies);
    isTZ7190 = true;
    EXPECT_EQ(prompt(), result);
    EXPECT_EQ(outcome(), result == 0 ? Texts{"3"} : Texts{});
  }

  connectPad(9).failWrites();
  EXPECT_EQ(functionKey(), 10);
  EXPECT_EQ(outcome(), Texts{});
}

TEST_F(PinPrompts, SetKeysAndBeep) {
  const auto beep = CALL(pin_sendBeep(1000, 440));
  const auto setKeys = CALL(pin_setKeyValues(1));
  expectByReader(setKeys, {{{8, 9}, {"75462501"}}, {{23}, {}, 11}, {{6}, {}, 23}});
  expectByReader(CALL(pin_sendBeep(0, 0)), {{{23}, {"F0-FE"}}, {{17}, {}, 23}});
  expectByReader(beep, {{{8}, {"7546010101", "75460102 45383033 42383031"}}});

  for (const auto& [reply, result] : {std::pair{nak(0x6A00), 10}, {uxa("41"), 2}}) {
    for (const char* step : {"7546010101", "75460102"}) {
      reader().once(step, {reply});
      EXPECT_EQ(beep(), result);
    }
    reader().once("754625", {reply});
    EXPECT_EQ(setKeys(), result);
  }
}

TEST_F(PinPrompts, AskCreditOrDebit) {
  expectByReader(intoBuffer(creditOrDebit), {{{23}, {"83-42 0A 24 00 312E3530 00"}}});
  expectByReader(intoBuffer([](uint8_t* out, int* length) {
                   return pin_promptCreditDebit(nullptr, 0, nullptr, 0, 2, out, length);
                 }),
                 {{{23}, {"83-42 02 00 00"}}});
  expectByReply(creditOrDebit, {{23, ok("01").after(9s), 0, "01"}, {23, status(8), 8}});

  reader().on("", {ok("0102")});
  Out small{1};
  EXPECT_EQ(creditOrDebit(small.data(), &small.length), 146);
  EXPECT_EQ(small.length, 0);
}

TEST(PromptValues, CoverTheTableAndNothingElse) {
  for (int type = -1; type <= 4; ++type) {
    for (int id = 0; id <= 91; ++id) {
      const std::string value = pin_getSecureMessage(id, type);
      const bool inTable = type >= 0 && type <= 3 && id >= 1 && id <= 90;
      ASSERT_EQ(value.size(), inTable ? 512U : 0U);
      ASSERT_EQ(value.find_first_not_of("0123456789abcdef"), std::string::npos);
      if (inTable && SYNTHETIC_PROMPT_VALUES) {
        const std::string name =
            "SYNTHETIC " + std::to_string(type) + "-" + std::to_string(id) + " ";
        ASSERT_TRUE(plain(value).starts_with(ascii(name))) << name;
      }
    }
  }
}

TEST(PromptValues, ComeFromAFileThatIsWholeOrNotAtAll) {
  const auto generate = [](const std::string& values) {
    writeFile("values.txt", values);
    return std::system(CMAKE_PROGRAM " -DVALUES=values.txt -DTABLE=table.inc -P '" NVK_SOURCE_DIR
                                     "/cardholder/pin/prompt_values.cmake' 2>/dev/null") == 0;
  };
  std::string lines, table;
  for (int row = 1; row < 360; ++row) {
    const std::string id = std::to_string(row / 90) + " " + std::to_string(row % 90 + 1);
    lines = id + " " + repeat("AB", 254) + be(row) + "\r\n" + lines;
    table += '"' + repeat("AB", 254) + be(row) + "\",\n";
  }
  const std::string first = "0 1 " + repeat("00", 256) + "\n";
  ASSERT_TRUE(generate("# Made up; for the test.\n\n" + lines + first));
  std::ranges::transform(table, table.begin(), [](char each) { return std::tolower(each); });
  EXPECT_EQ(contentOf("table.inc"), '"' + repeat("00", 256) + "\",\n" + table);

  for (const std::string& rest :
       Texts{"", first + first, "0 1 00\n", "0 1 " + repeat("0g", 256), first + "4 1 00\n"}) {
    EXPECT_FALSE(generate(lines + rest)) << rest.substr(0, 12);
  }
}

}  // namespace
}  // namespace nvk::test
