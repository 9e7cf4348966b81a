#include "tests/provisioning/firmware/update_test.h"

namespace nvk::test {
namespace {

class MainImageLoader : public UpdateTest {
 protected:
  void SetUp() override { connect(NVK_DEVICE_VAQ2).on("29-00", {ok(ascii("TZ6300 v1.01"))}); }

  const Texts heads{noise(256), noise(256)};
  const Texts records{noise(1024), noise(1024)};
  const std::string tail = noise(256);
  const std::string image = repeat("EE", 16) + "0200" + "0001FC00" + repeat("EE", 42) + heads[0] +
                            heads[1] + records[0] + records[1] + tail;
};

TEST_F(MainImageLoader, DeliversTheImageAfterTheRestart) {
  EXPECT_EQ(update(image, "main.fm"), 152);
  EXPECT_EQ(sent(), (Texts{"29-00", "C7-41"}));
  EXPECT_EQ(took, 18'000);

  restartReader();
  reader().once("C7-43 00FC", {status(0x0A)});
  EXPECT_EQ(update(image, "main.fm"), 0);
  EXPECT_EQ(sent(), (Texts{"C7-43 00000000" + heads[0], "C7-43 01000000" + heads[1],
                           "C7-43 00FC0100" + records[0], "C7-43 00FC0100" + records[0],
                           "C7-43 00000200" + records[1], "C7-43 FFFFFFFF" + tail}));
  EXPECT_EQ(progress(), (Texts{"1/5", "2/5", "3/5", "4/5", "5/5"}));
  EXPECT_EQ(took, 2 * 60 + 100 + 2000);
  expectEnded();
}

TEST_F(MainImageLoader, AReaderInItsLoaderIsNotRestarted) {
  reader().once("29-00", {status(0x0A)});
  reader().on("29-00", {ok(ascii("TZ6300 Bootloader v1"))});
  EXPECT_EQ(update(image, "main.fm"), 152);
  EXPECT_EQ(sent(), (Texts{"29-00", "29-00"}));
  EXPECT_EQ(took, 0);

  reader().on("C7-43 FF", {ok().after(6900ms)});
  EXPECT_EQ(update(image, "main.fm"), 0);
  EXPECT_EQ(timesSent("C7-43 FF"), 1);

  // An update that failed in the loader is run again, and no plug event comes between the calls.
  reader().on("C7-43 00000000", {status(0x0B)});
  EXPECT_EQ(update(image, "main.fm"), 152);
  EXPECT_EQ(update(image, "main.fm"), 0xD0B);
  reader().on("C7-43 00000000", {ok()});
  EXPECT_EQ(update(image, "main.fm"), 152);
  EXPECT_EQ(took, 0);
  EXPECT_EQ(update(image, "main.fm"), 0);
  EXPECT_EQ(timesSent("C7-41"), 0);
  expectEnded();
}

TEST_F(MainImageLoader, AShortImageIsRefusedBeforeTheRestart) {
  EXPECT_EQ(update(withoutLastByte(image), "main.fm"), 10);
  EXPECT_EQ(sent(), Texts{});
  expectEnded();
}

TEST_F(MainImageLoader, NamesTheStepThatFailed) {
  const std::string failed = "Firmware Update Retries Failed ";
  const Failure firstCall[] = {
      {"29-00", {status(0x0B)}, 10, 10, failed + "Q rt 11", ""},
      {"C7-41", {}, 10, 10, failed + "S rt 0", ""},
      {"C7-41", {cutShort("0B")}, 10, 0xD0B, failed + "R rt 0", ""},
  };
  for (const Failure& failure : firstCall) {
    SetUp();
    expectFailure(failure, image, "main.fm");
  }

  // More than the loader has room for makes the exchange itself fail.
  const Replies tooLong{ok(noise(1100))};
  const Failure secondCall[] = {
      {"C7-43 01", tooLong, 11, 10, failed + "U rt: 13", "2/5 failed 000A"},
      {"C7-43 01", {cutShort()}, 11, 10, failed + "T rt 0", "2/5 failed 000A"},
      {"C7-43 00FC", tooLong, 11, 10, failed + "W rt 13", "3/5 failed 000A"},
      {"C7-43 00FC", {}, 11, 10, failed + "V rt 0", "3/5 failed 000A"},
      {"C7-43 FF", tooLong, 11, 10, failed + "Y rt 13", "5/5 failed 000A"},
      {"C7-43 FF", {}, 11, 10, failed + "X rt 0", "5/5 failed 000A"},
      {"C7-43 FF", {status(0x63)}, 11, 0xD63, "", "5/5 failed 0D63"},
  };
  for (const Failure& failure : secondCall) {
    SetUp();
    fwInitialized = true;
    expectFailure(failure, image, "main.fm");
  }
}

using KernelLoader = UpdateTest;

TEST_F(KernelLoader, DeliversAKernel) {
  const std::string first = noise(2048), second = noise(2048), rest = noise(3);
  connect(NVK_DEVICE_VAQ2).on("C7-14 05000000" + rest, {status(0x63)});
  reader().once("C7-11", {status(0x0A)});
  reader().once("C7-15", {cutShort()});
  EXPECT_EQ(update(first + second + rest, "AMEX_l2.fm"), 0);

  const std::string announce = "C7-11 05031000" + repeat("00", 8);
  EXPECT_EQ(sent(), (Texts{announce, announce, "C7-14 05000000" + first, "C7-14 05000000" + second,
                           "C7-14 05000000" + rest, "C7-15 05"}));
  EXPECT_EQ(progress(), (Texts{"1/3", "2/3", "3/3"}));
  EXPECT_EQ(took, 500);
  expectEnded();
}

TEST_F(KernelLoader, UnwrapsAProjectTree) {
  connect(NVK_DEVICE_VAQ2);
  const std::string tree = noise(1024);
  for (const std::string& image : {ascii("PC") + noise(574) + tree + noise(256),
                                   ascii("NO") + noise(574) + tree + noise(256), tree}) {
    EXPECT_EQ(update(image, "a_DT_PRJ_.fm"), 0);
    EXPECT_EQ(sent(), (Texts{"C7-11 31000400" + repeat("00", 8), "C7-14 31000000" + tree,
                             "C7-14 31000000", "C7-15 31"}));
  }
}

TEST_F(KernelLoader, RefusesWhatItCannotAnnounce) {
  connect(NVK_DEVICE_VAQ2).on("C7-11", {status(0x0A)});
  EXPECT_EQ(update(ascii("PC") + noise(829), "a_DT_PRJ_.fm"), 10);
  EXPECT_EQ(updateWith(sim::Buffer(0x1000000), "cup_l2.fm"), 10);
  EXPECT_EQ(sent(), Texts{});
  expectEnded();

  EXPECT_EQ(updateWith(sim::Buffer(0xFFFFFF), "cup_l2.fm"), 0xD0A);
  EXPECT_EQ(sent().at(0), "C7-11 07FFFFFF" + repeat("00", 8));
}

TEST_F(KernelLoader, NamesTheStepThatFailed) {
  const std::string failed = "L2 Firmware Update Retries Failed ";
  const Replies tooLong{ok(noise(1100))};
  const Failure failures[] = {
      {"C7-11", {status(0x05)}, 10, 0xD05, failed + "I rt 0", ""},
      {"C7-11", tooLong, 10, 10, failed + "J rt 13", ""},
      {"C7-14", {cutShort()}, 11, 10, failed + "K rt 0", "1/2 failed 000A"},
      {"C7-14", tooLong, 11, 10, failed + "L rt 13", "1/2 failed 000A"},
      {"C7-14", {status(0x63)}, 11, 0xD63, "", "1/2 failed 0D63"},
      {"C7-14 0800000022", {}, 11, 10, failed + "M rt 0", "2/2 failed 000A"},
      {"C7-14 0800000022", tooLong, 11, 10, failed + "N rt 13", "2/2 failed 000A"},
      {"C7-15", {status(0x05)}, 10, 0xD05, failed + "O rt 0", "1/2"},
      {"C7-15", {}, 10, 10, failed + "P rt 0", "1/2"},
  };
  for (const Failure& failure : failures) {
    connect(NVK_DEVICE_VAQ2);
    expectFailure(failure, repeat("11", 2048) + "22", "jcb_l2.fm");
  }
}

TEST_F(KernelLoader, NoBlockGoesToAReaderThatTakesThePlaceOfTheFirst) {
  static sim::Reader* first = &connect(NVK_DEVICE_VAQ2);
  sim::Reader& second = sim::plug(sim::product::kVaq2);
  device_registerFWCallBk([](int, int, int, int, int) {
    sim::unplug(*first);
    winCallback(0);
  });
  EXPECT_EQ(update(noise(5000), "jcb_l2.fm"), 10);
  EXPECT_EQ(device_getCurrentDeviceType(), NVK_DEVICE_VAQ2);
  EXPECT_EQ(second.takeRequests(), Texts{});
  EXPECT_LT(took, 500);
  expectEnded();
}

}  // namespace
}  // namespace nvk::test
