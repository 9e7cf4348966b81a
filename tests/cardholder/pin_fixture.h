// The prompts of every kind, and the events of an entry as text.
#pragma once

#include "support/worker.h"
#include "tests/harness/reader_cases.h"

namespace nvk::test {

inline const In kPan{sim::ascii("411111")};
inline const In kPromptValue{sim::repeat("A5", 256)};

inline const std::string kKsn = "FFFF9876543210E00001";
inline const std::string kBlock = "0123456789ABCDEF";

/// The data of a PIN capture's answer.
inline const std::string kCapturedPin = "00" + sim::ascii(kKsn + kBlock);
inline const std::string kCapturedPinEvent = "2 ksn=" + kKsn + " block=" + kBlock;

inline int halvardPin() { return pin_getPIN(2, 1, nullptr, 0, 20, 10, "EN", 2); }
inline int rkPin() { return pin_getEncryptedPIN(1, "41111", 5, nullptr, 0, 30); }
inline int rkDigits() { return pin_promptForKeyInput(1, 4, 1, 2, 8, 30); }
inline int functionKey() { return pin_getFunctionKey(30); }
inline int capturePin() { return pin_capturePin(30, 0x11, kPan.data(), 6, 4, 12, "PIN", 3); }
inline int capturePinExt() { return pin_capturePinExt(1, nullptr, 0, 4, 6, "A", 1, "BC", 2); }
inline int amount() { return pin_promptForAmount(30, 1, 15, "Tip", 3, kPromptValue.data(), 256); }
inline int digits() {
  return pin_promptForNumericKey(30, 1, 2, 16, "Zip", 3, kPromptValue.data(), 256);
}
inline int panEntry() { return pin_getPanEntry(0, 0, 0, 0, 0, 30, 0); }

/// The event's number and every field of the record that holds something.
inline std::string describe(int event, const PINData& record) {
  std::string text = std::to_string(event);
  const auto add = [&](const char* name, const uint8_t* field, int length) {
    if (length != 0) text += std::string{" "} + name + "=" + sim::hex(field, length);
  };
  add("ksn", record.KSN, record.KSNLength);
  add("block", record.PINBlock, record.PINBlockLength);
  add("entry", record.keyEntryData, record.keyEntryLength);
  add("keys", record.keyBytes, getLastNon0_index(record.keyBytes, 2) + 1);
  add("raw", record.rawFrameBytes, getLastNon0_index(record.rawFrameBytes, 4) + 1);
  add("input", record.inputData, record.inputLength);
  if (record.errorCode != 0) text += " error=" + sim::be(record.errorCode);
  return text;
}

class PinTest : public ReaderCasesTest {
 protected:
  /// Stands for a VAQ2 reader with an RK9 pad behind it.
  static constexpr int kPassThrough = -1;

  sim::Reader& connectPad(int type) {
    connect(type == kPassThrough ? NVK_DEVICE_VAQ2 : type);
    if (type == kPassThrough) {
      EXPECT_EQ(device_enableRK9PassThrough(1), 0);
      sent();
    }
    pin_registerCallBk(record<PINData>);
    return reader();
  }

  /// The events up to the end of the entry. Of a failure only the number is given.
  static Texts outcome() {
    EXPECT_TRUE(awaitWorkers());
    expectIdle();
    Texts all;
    while (const auto delivery = deliveries<PINData>().poll()) {
      const bool failed = delivery->event == PIN_EVENT_FAILED;
      all.push_back(failed ? "1" : describe(delivery->event, *delivery->record));
    }
    return all;
  }
};

}  // namespace nvk::test
