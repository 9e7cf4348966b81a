// The base of the tests of chip transactions.
#pragma once

#include "simulator/chip_card.h"
#include "tests/harness/reader_test.h"

namespace nvk::test {

/// A reader of each dialect, and what its start returns when the transaction runs.
struct ChipReader {
  int type;
  sim::ChipDialect dialect;
  int runs;
};

constexpr ChipReader kTessolyChip{NVK_DEVICE_TESSOLY_HID, sim::ChipDialect::kUxa, 0};
constexpr ChipReader kTindralChip{NVK_DEVICE_TINDRAL_II, sim::ChipDialect::kUxa, 0};
constexpr ChipReader kHalvardChip{NVK_DEVICE_HALVARD_PRO, sim::ChipDialect::kHalvard, 0};
constexpr ChipReader kTz2140Chip{NVK_DEVICE_TZ2140_USB, sim::ChipDialect::kZrg, 99};
constexpr ChipReader kVaq2Chip{NVK_DEVICE_VAQ2, sim::ChipDialect::kZrg, 99};
constexpr ChipReader kTz9120Chip{NVK_DEVICE_TZ9120, sim::ChipDialect::kTz9120, 0};
constexpr ChipReader kChipReaders[] = {kTessolyChip, kTindralChip, kHalvardChip,
                                       kTz2140Chip,  kVaq2Chip,    kTz9120Chip};

class ChipTest : public ReaderTest {
 protected:
  /// A reader that takes on every start and step and then says nothing.
  sim::Reader& connectSilent(int type, EMVCallback callback = recordEmv) {
    sim::Reader& silent = connect(type);
    for (const char* step : {"60-10", "60-11", "60-12", "02-40"}) {
      silent.on(step, {sim::status(0x63)});
    }
    for (const char* unanswered : {"02-05", "02-06", "61-01", "61-02", "7249", "067246B0"}) {
      silent.on(unanswered, sim::Replies{});
    }
    if (type == NVK_DEVICE_HALVARD_PRO) silent.on("724605", sim::Replies{});
    emv_registerCallBk(callback);
    return silent;
  }

  void insertCard(const ChipReader& model, EMVCallback callback = recordEmv,
                  sim::ChipCard card = {}) {
    sim::playChipCard(connect(model.type), model.dialect, card);
    emv_registerCallBk(callback);
  }

  /// A sale of 12.34 with 30 seconds.
  static int startSale(std::string_view tags = "", int type = 0) {
    const In items{tags};
    return emv_startTransaction(12.34, 0, 2, type, 30, items.data(), items.length(), 0);
  }

  static int authenticate() { return emv_authenticateTransaction(nullptr, 0); }

  static int complete(const char* responseCode = "00") {
    return emv_completeTransaction(0, asBytes(responseCode).data(), 2, nullptr, 0, nullptr, 0,
                                   nullptr, 0);
  }

  static EmvDelivery nextEvent() { return events<EmvDelivery>().next(); }

  /// The next event that is no request.
  static EmvDelivery nextOutcome() {
    for (;;) {
      EmvDelivery delivery = nextEvent();
      if (delivery.event != EMV_EVENT_REQUEST) return delivery;
    }
  }

  /// The code of the next result, or of the next error with a minus sign.
  static int nextCode() {
    const EmvDelivery outcome = nextOutcome();
    return outcome.result ? outcome.result->resultCode : -outcome.code;
  }

  static void expectNoMoreOutcomes() {
    EXPECT_TRUE(awaitWorkers(5s));
    while (const std::optional<EmvDelivery> delivery = events<EmvDelivery>().poll()) {
      EXPECT_EQ(delivery->event, EMV_EVENT_REQUEST) << "code " << delivery->code;
    }
    expectIdle();
  }

  /// Ends the listening thread without a word to the reader.
  static void stopListening() {
    s_stopThread.lower();
    EXPECT_TRUE(awaitWorkers(1s));
  }

  /// The last request, without blanks.
  std::string lastSent() {
    const Texts requests = sent();
    return requests.empty() ? "" : squeezed(requests.back());
  }

  static std::string squeezed(std::string text) {
    std::erase(text, ' ');
    return text;
  }
};

}  // namespace nvk::test
