/*
 * Runs library calls against a simulated reader and checks what the caller gets back. One test
 * loads a JSON file and lists its keys and AIDs; the other powers a chip card, sends it an APDU
 * and powers it off.
 */
#include "simulator/kernel_store.h"
#include "tests/harness/sdk_test.h"

namespace nvk::test {
namespace {

using Configuration = SdkTest;

TEST_F(Configuration, WhatTheSampleFileLoadsCanBeListed) {
  sim::keepKernels(connect(NVK_DEVICE_VAQ2));
  ASSERT_EQ(config_setConfigByJsonFile(NVK_SOURCE_DIR "/examples/reader_config.json", 1), 0);

  Out keys, aids;
  EXPECT_EQ(emv_retrieveCAPKList(keys.data(), &keys.length), 0);
  EXPECT_EQ(keys.hex(), "A00000099901");
  EXPECT_EQ(ctls_retrieveAIDList(aids.data(), &aids.length), 0);
  EXPECT_STREQ(aids.chars(), "A0000009990101");
}

using ChipCard = SdkTest;

TEST_F(ChipCard, IsPoweredAndAnswersAnApdu) {
  connect(NVK_DEVICE_TINDRAL_II).on("724624", {sim::ack("02")});
  reader().on("72466E", {sim::ack("3B6500")});
  reader().on("724641 00A40400", {sim::ack("9000")});

  uint8_t status = 0;
  Out atr, response;
  const In select{"00A40400"};
  ASSERT_EQ(icc_getICCReaderStatus(&status), 0);
  EXPECT_EQ(status, ICC_STATUS_SEATED);
  ASSERT_EQ(icc_powerOnICC(atr.data(), &atr.length), 0);
  EXPECT_EQ(atr.hex(), "3B6500");
  ASSERT_EQ(icc_exchangeAPDU(select.data(), select.length(), response.data(), &response.length), 0);
  // The APDU's answer keeps the leading 06 of the reader's acknowledgement, while the ATR above
  // comes without it.
  EXPECT_EQ(response.hex(), "069000");
  EXPECT_EQ(icc_powerOffICC(), 0);
}

}  // namespace
}  // namespace nvk::test
