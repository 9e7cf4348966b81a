// A program's whole life with the library, and one that ends without closing it.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/harness/till.h"

namespace nvk::test {
namespace {

using namespace sim;
using Lifetime = SdkTest;

/// The commands of the requests, without their data.
Texts commandsOf(Texts requests) {
  for (std::string& request : requests) request.resize(5);
  return requests;
}

int unifiedSale() {
  // A read counts as running until its callback has returned.
  int result = 0;
  sleepUntil(5s,
             [&] { return (result = device_startTransaction(9.99, 0, 0, 30, nullptr, 0)) != 151; });
  return result;
}

TEST_F(Lifetime, FromTheFirstSettingThroughATapAndAnInsertedCardToTheClose) {
  registerHotplugCallBk([](int, int arrived) { events<int>().push(arrived); });
  device_setSDKWaitTime(60);
  Reader& tz2140 = plug(product::kTz2140Usb);
  playChipCard(tz2140, ChipDialect::kZrg);
  tz2140.on("29-00", {ok(ascii("TZ2140 v1.01"))});
  tz2140.on("60-14", {ok("00")});

  ASSERT_EQ(device_init(), 0);
  EXPECT_EQ(tz2140.takeRequests(), Texts{});
  msr_registerCallBkp(noteCard);
  emv_registerCallBk(takeChipSteps);
  ASSERT_EQ(device_setCurrentDevice(NVK_DEVICE_TZ2140_USB), 1);
  EXPECT_EQ(commandsOf(tz2140.takeRequests()),
            (Texts{"2C-01", "01-05", "25-03", "25-01", "03-02"}));

  tz2140.once("02-40", {ok(kTappedCard).after(50ms)});
  ASSERT_EQ(unifiedSale(), 0);
  EXPECT_EQ(events<CardSeen>().next().track, kTrack);
  EXPECT_EQ(commandsOf(tz2140.takeRequests()), (Texts{"29-00", "60-14", "02-40"}));

  // The callbacks are parked at the removal and back after the arrival.
  unplug(tz2140);
  winCallback(0);
  EXPECT_EQ(events<int>().poll(), 0);
  replug(tz2140);
  winCallback(1);
  EXPECT_EQ(events<int>().poll(), 1);
  tz2140.takeRequests();

  tz2140.once("02-40", {status(0xA3).after(50ms)});
  ASSERT_EQ(unifiedSale(), 0);
  EXPECT_EQ(events<ChipVerdict>().next().code, chip::kApproved);
  const Texts requests = tz2140.takeRequests();
  ASSERT_EQ(commandsOf(requests), (Texts{"29-00", "60-14", "02-40", "60-10", "60-11", "60-12"}));
  EXPECT_NE(requests[3].find("9F0206000000000999"), std::string::npos);
  EXPECT_FALSE(events<CardSeen>().poll());

  EXPECT_EQ(device_close(), 0);
  EXPECT_EQ(device_isConnected(), 0);
  EXPECT_EQ(device_getSDKWaitTime(), 60);
}

/// Exits, and has the reader bring a card once every static object has been destroyed: streams are
/// flushed last. Says on standard error whether the library has lived to deliver it.
[[noreturn]] void exitBeforeTheCardComes(Reader& reader) {
  const auto lastWords = [](void* cookie, const char*, size_t size) -> ssize_t {
    static_cast<Reader*>(cookie)->push({zrg(0x02, 0x00, kTappedCard)});
    const std::optional<CardSeen> card = events<CardSeen>().poll(30s);
    if (card && card->track == kTrack) dprintf(STDERR_FILENO, "%s", "delivered");
    return static_cast<ssize_t>(size);
  };
  msr_registerCallBkp(noteCard);
  std::fputc('.', fopencookie(&reader, "w", {nullptr, lastWords, nullptr, nullptr}));
  std::exit(0);
}

TEST_F(Lifetime, AProgramCanExitDuringACardWait) {
  const auto program = [&] {
    connect(NVK_DEVICE_BRAMWAY_III).on("02-40", Replies{});
    ctls_startTransaction(9.99, 0, 0, 30, nullptr, 0);
    reader().awaitRequest("02-40");
    exitBeforeTheCardComes(reader());
  };
  EXPECT_EXIT(program(), testing::ExitedWithCode(0), "^delivered$");
}

TEST_F(Lifetime, AProgramCanExitWhileTheAutoPollThreadRuns) {
  const auto program = [&] {
    connect(NVK_DEVICE_QUIBB_READER);
    device_setPollMode(0);
    device_setBurstMode(1);
    exitBeforeTheCardComes(reader());
  };
  EXPECT_EXIT(program(), testing::ExitedWithCode(0), "^delivered$");
}

}  // namespace
}  // namespace nvk::test
