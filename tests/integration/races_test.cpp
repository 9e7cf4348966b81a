// Everything that an application may do at once, in a random order, and then a sale. For another
// order pass --gtest_random_seed=N.

#include <cstdlib>
#include <iostream>
#include <random>
#include <thread>

#include "tests/harness/till.h"

namespace nvk::test {
namespace {

using namespace sim;
using Actions = std::vector<std::function<void()>>;

constexpr Millis kStorm = 3s;
constexpr Millis kPatience = 30s;

/// A thread that does one of its actions after another, with pauses.
class Actor {
 public:
  Actor(unsigned role, Millis longestPause, const Actions& actions)
      : thread_([=, this] {
          std::mt19937 random{static_cast<unsigned>(GTEST_FLAG_GET(random_seed)) * 8 + role};
          while (!stopping_) {
            sleepFor(Millis{random() % longestPause.count()});
            actions[random() % actions.size()]();
          }
          ended_ = true;
        }) {}

  ~Actor() {
    stopping_ = true;
    if (sleepUntil(kPatience, [&] { return ended_.load(); })) return;
    std::cerr << "A call has not returned: deadlock.\n";
    std::abort();
  }

 private:
  std::atomic<bool> stopping_{false};
  std::atomic<bool> ended_{false};
  std::jthread thread_;
};

int chipSale() { return emv_startTransaction(12.34, 0, 2, 0, 30, nullptr, 0, 1); }

void pinEntry() {
  if (device_getCurrentDeviceType() == NVK_DEVICE_VAQ2) {
    pin_capturePin(30, 1, In{ascii("4111111111111111")}.data(), 16, 4, 12, "PIN", 3);
  } else {
    pin_getPIN(1, 1, nullptr, 0, 30, 30, "EN", 2);
  }
}

const Actions kStarts{chipSale, [] { device_startTransaction(12.34, 0, 0, 30, nullptr, 0); },
                      [] { ctls_startTransaction(12.34, 0, 0, 30, nullptr, 0); },
                      [] { msr_startMSRSwipe(30); }, pinEntry};

const Actions kCancels{emv_cancelTransaction, device_cancelTransaction, ctls_cancelTransaction,
                       msr_cancelMSRSwipe, pin_cancelPINEntry};

const Actions kCommands{device_pingDevice, [] { device_getFirmwareVersion(Out{}.chars()); },
                        [] { icc_getICCReaderStatus(Out{}.data()); },
                        [] { msr_getClearPANID(Out{}.data()); },
                        [] {
                          Out out;
                          emv_retrieveTerminalData(out.data(), &out.length);
                        }};

struct Model {
  const char* name;
  int type;
  std::optional<ChipDialect> dialect;  ///< None: the reader pushes its cards.
};

void PrintTo(const Model& model, std::ostream* out) { *out << model.name; }

class Races : public SdkTest, public testing::WithParamInterface<Model> {
 protected:
  static void selectReader() {
    device_setCurrentDevice(GetParam().type);
    emv_registerCallBk(takeChipSteps);
    msr_registerCallBkp(noteCard);
    pin_registerCallBk([](int, PINData*) {});
  }

  /// Each leaves the link open.
  Actions linkEvents() {
    return {[] {
              device_close();
              EXPECT_EQ(device_init(), 0);
              selectReader();
            },
            [this] {
              unplug(reader());
              winCallback(0);
              sleepFor(310ms);  // Or the next removal would count as part of this one.
              replug(reader());
              winCallback(1);
              selectReader();
            }};
  }

  void storm() {
    // A command, or the cancel of another kind of work, waits for a card wait to end.
    device_setSDKWaitTime(2);
    const Actor cancels{0, 600ms, kCancels};
    const Actor starts{1, 150ms, kStarts};
    const Actor commands{2, 60ms, kCommands};
    const Actor moreCommands{3, 200ms, kCommands};
    const Actor link{4, 1500ms, linkEvents()};
    sleepFor(kStorm);
  }

  /// The link stays open, so that nothing is put right by a close.
  static void calmDown() {
    for (const auto& cancel : kCancels) cancel();
    emv_clearBuffer();
    device_setSDKWaitTime(60);
    while (events<ChipVerdict>().poll() || events<CardSeen>().poll()) {
    }
  }
};

TEST_P(Races, LeaveAReaderThatMakesASale) {
  const Model& model = GetParam();
  connect(model.type);
  if (model.dialect) playChipCard(reader(), *model.dialect, {.asksForPin = true});
  // Every other card wait gets its card, and the slot is empty every other time.
  reader().on("02-40", [turn = std::make_shared<std::atomic<int>>()](const Request&) {
    return ++*turn % 2 == 0 ? Replies{} : Replies{ok(kTappedCard).after(100ms)};
  });
  reader().on("60-14", [turn = std::make_shared<std::atomic<int>>()](const Request&) {
    return Replies{ok(++*turn % 2 == 0 ? "00" : "02")};
  });
  selectReader();

  storm();
  calmDown();

  // A start says that it is busy before it looks at its timeout.
  EXPECT_EQ(ctls_startTransaction(12.34, 0, 0, -1, nullptr, 0),
            model.dialect ? ZRG_STATUS_BAD_PARAMETER : ZRG_STATUS_NOT_ALLOWED);
  if (model.dialect) {
    ASSERT_EQ(chipSale(), model.dialect == ChipDialect::kZrg ? 99 : 0);
    const std::optional<ChipVerdict> verdict = events<ChipVerdict>().poll(kPatience);
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->code, chip::kApproved);
  } else {
    reader().push({zrg(0x02, 0x00, kTappedCard).in(Reports::kZrg)});
    const std::optional<CardSeen> card = events<CardSeen>().poll(kPatience);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->event, CARD_EVENT_DATA);
  }
}

INSTANTIATE_TEST_SUITE_P(
    On, Races,
    testing::Values(Model{"Tessoly", NVK_DEVICE_TESSOLY_HID, ChipDialect::kUxa},
                    Model{"Halvard", NVK_DEVICE_HALVARD_PRO, ChipDialect::kHalvard},
                    Model{"Tz2140", NVK_DEVICE_TZ2140_USB, ChipDialect::kZrg},
                    Model{"Tz9120", NVK_DEVICE_TZ9120, ChipDialect::kTz9120},
                    Model{"Vaq2", NVK_DEVICE_VAQ2, ChipDialect::kZrg},
                    Model{"Gravik", NVK_DEVICE_GRAVIK2_HID, std::nullopt}),
    testing::PrintToStringParamName());

}  // namespace
}  // namespace nvk::test
