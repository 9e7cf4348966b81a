#include "tests/harness/sdk_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using PinPad = SdkTest;

TEST_F(PinPad, TakesAPinWhileTheTillSendsACommand) {
  connect(NVK_DEVICE_VAQ2);
  pin_registerCallBk(record<PINData>);
  const In pan{ascii("4111111111111111")};
  ASSERT_EQ(pin_capturePin(30, 0x01, pan.data(), pan.length(), 4, 12, "Enter PIN", 9), 0);

  reader().on("F0-FE", {zrg(0x62, 0,
                            "00" + ascii("FFFF9876543210E00001"
                                         "0123456789ABCDEF")),
                        ok()});
  EXPECT_EQ(pin_sendBeep(0, 0), 0);

  const auto [event, pin] = deliveries<PINData>().next();
  EXPECT_EQ(event, PIN_EVENT_DATA);
  EXPECT_EQ(hex(pin->KSN, pin->KSNLength), "FFFF9876543210E00001");
  EXPECT_EQ(hex(pin->PINBlock, pin->PINBlockLength), "0123456789ABCDEF");
}

TEST_F(PinPad, CancelsAnAmountOnAnRk9AndAsksAgain) {
  connect(NVK_DEVICE_RK9);
  pin_registerCallBk(record<PINData>);
  ASSERT_EQ(pin_promptForAmountInput(1, 0, 1, 8, 30), 0);
  EXPECT_EQ(pin_cancelPINEntry(), 0);
  EXPECT_EQ(deliveries<PINData>().next().event, PIN_EVENT_CANCELLED);

  ASSERT_EQ(pin_promptForAmountInput(1, 0, 1, 8, 30), 0);
  reader().push({ack("03 1500")});
  const auto [event, amount] = deliveries<PINData>().next();
  EXPECT_EQ(event, PIN_EVENT_KEY);
  EXPECT_EQ(hex(amount->inputData, amount->inputLength), ascii("150"));
}

}  // namespace
}  // namespace nvk::test
