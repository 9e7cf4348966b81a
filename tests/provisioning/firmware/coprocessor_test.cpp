#include "provisioning/firmware/images.h"
#include "tests/provisioning/firmware/update_test.h"

namespace nvk::test {
namespace {

class CoprocessorLoader : public UpdateTest {
 protected:
  void connectGeneration(int generation, const std::string& version = "v1.00.001.0001") {
    connect(NVK_DEVICE_VAQ2).on("29-80", {ok(ascii("RT1050 " + version))});
    device_setVAQGen(generation);
  }

  const std::string first = noise(1024), second = noise(1024), rest = noise(7);
};

TEST_F(CoprocessorLoader, SecondGenerationTakesTheRestWithTheEnd) {
  connectGeneration(2);
  reader().on("C7-45", {status(0x0A)});
  reader().on("C7-47", {status(0x63).after(6900ms), ok().after(5s)});
  EXPECT_EQ(update(first + second + rest, "EXT_DT.fm"), 0);
  EXPECT_EQ(sent(), (Texts{"29-80", "C7-45 1107080000", "C7-46 11000000" + first,
                           "C7-46 11000100" + second, "C7-47 10" + rest}));
  EXPECT_EQ(progress(), (Texts{"1/3", "2/3", "3/3"}));
  EXPECT_NEAR(static_cast<double>(took), 1500 + 2000 + 6900 + 5000, 20) << "the last frame is read";
  expectEnded();
}

TEST_F(CoprocessorLoader, ThirdGenerationTakesTheRestAsABlock) {
  connectGeneration(3);
  reader().on("C7-47", {ok().after(9900ms)});
  EXPECT_EQ(update(first, "rt1050.fm"), 0);
  EXPECT_EQ(sent(), (Texts{"29-80", "C7-48 1000040000", "C7-46 10000000" + first, "C7-46 10000100",
                           "C7-47 10"}));
  EXPECT_EQ(progress(), (Texts{"1/2", "2/2"}));
}

TEST_F(CoprocessorLoader, TheVersionChoosesTheStartCommand) {
  const std::pair<const char*, const char*> cases[] = {
      {"v1.00.001.0098.S", "C7-45"}, {"v1.00.001.0099", "C7-48"}, {"v1.00.039.9999", "C7-48"},
      {"v1.00.040.0000", "C7-45"},   {"v1.00.500.0020", "C7-45"}, {"v1.00.500.0021", "C7-48"},
  };
  for (const auto& [version, command] : cases) {
    connectGeneration(2, version);
    EXPECT_EQ(update(rest, "ext_fw.fm"), 0);
    EXPECT_EQ(timesSent(command), 1) << version;
  }

  connectGeneration(3, "1.00");
  EXPECT_EQ(update(rest, "ext_fw.fm"), 10);
  EXPECT_EQ(printed, shouted("Could Not Get RT1050 Firmware Version"));
  EXPECT_EQ(sent(), Texts{"29-80"});
  expectEnded();
}

TEST_F(CoprocessorLoader, NamesTheStepThatFailed) {
  const std::string failed = "Firmware Update Retries Failed ";
  const Replies tooLong{ok(noise(1100))};
  const std::pair<int, Failure> failures[] = {
      {2, {"C7-46", {}, 11, 10, failed + "A rt 0", "1/2 failed 000A"}},
      {2, {"C7-46", tooLong, 11, 10, failed + "B rt 13", "1/2 failed 000A"}},
      {2, {"C7-47", {}, 11, 10, failed + "C rt 0", "2/2 failed 000A"}},
      {2, {"C7-47", {status(0x07)}, 11, 0xD07, "", "2/2 failed 0D07"}},
      {3, {"C7-46 100001", tooLong, 11, 10, failed + "D rt 13", "2/2 failed 000A"}},
      {3, {"C7-47", {status(0x07)}, 1, 10, "", "2/2 failed 000A"}},
  };
  for (const auto& [generation, failure] : failures) {
    connectGeneration(generation);
    expectFailure(failure, first + rest, "rt1050.fm");
  }
}

TEST_F(CoprocessorLoader, RefusesMoreBlocksThanItCanNumber) {
  const sim::Buffer image(65'536 * 1024);
  connectGeneration(3);
  EXPECT_EQ(updateWith(image, "rt1050.fm"), 10);
  EXPECT_EQ(sent(), Texts{});

  EXPECT_TRUE(firmware::parseCoprocessorImage(Bytes{image}.first(image.size() - 1), true));
  EXPECT_TRUE(firmware::parseCoprocessorImage(image, false));
}

}  // namespace
}  // namespace nvk::test
