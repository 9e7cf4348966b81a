#include "provisioning/firmware/file_names.h"
#include "tests/provisioning/firmware/update_test.h"

namespace nvk::test {
namespace {

using namespace firmware;
using LoaderChoice = UpdateTest;

TEST_F(LoaderChoice, RefusesBeforeAnyCommand) {
  EXPECT_EQ(update("00", "a.fm"), 147);
  const std::map<int, int> refusals{{2, 23},  {8, 23}, {9, 23}, {21, 23},
                                    {22, 23}, {16, 2}, {20, 2}};
  for (const int type : usbReaderTypes()) {
    SCOPED_TRACE(type);
    connect(type);
    const int badArgument = isUXA(type) != 0 ? 4 : 5;
    EXPECT_EQ(device_updateFirmware(nullptr, 1, "a.fm", 0, nullptr, 0), badArgument);
    EXPECT_EQ(device_updateFirmware(In{"00"}.data(), 0, "a.fm", 0, nullptr, 0), badArgument);

    // One byte and no name: only to the readers that take scripts is that an update, one that
    // never ends.
    const bool takesScripts = !refusals.contains(type) && type >= 11 && type != 23;
    const int otherwise = takesScripts ? 10 : badArgument;
    EXPECT_EQ(update("00", nullptr), refusals.contains(type) ? refusals.at(type) : otherwise);
    EXPECT_EQ(printed, takesScripts ? shouted(" WRONG FILE FORMAT ") : "");
    EXPECT_EQ(sent(), Texts{});
  }
}

TEST_F(LoaderChoice, ARefusedImageLeavesAnUpdateUnderWayAsItWas) {
  connect(NVK_DEVICE_VAQ2);
  device_setVAQGen(3);
  sim::Buffer tooManyBlocks(65'536 * 1024);
  const std::pair<sim::Buffer, const char*> cases[] = {
      {In{"00"}, "main.fm"},        {In{ascii("PC") + noise(829)}, "a_DT_PRJ_.fm"},
      {tooManyBlocks, "rt1050.fm"}, {In{ascii("\r\n")}, "a_Motor_.fm"},
      {In{ascii("FWPK")}, "a.pk"},  {In{ascii("<START:") + "00"}, "script.txt"},
  };
  for (const auto& [image, name] : cases) {
    SCOPED_TRACE(name);
    // As between the two calls of an update of the main image.
    fwInitialized = true;
    EXPECT_EQ(updateWith(image, name), 10);
    EXPECT_EQ(sent(), Texts{});
    EXPECT_EQ(progress(), Texts{});
    EXPECT_TRUE(fwInitialized);
  }
}

TEST(FirmwareFileNames, ChooseTheLoader) {
  const std::pair<const char*, Vaq2File> cases[] = {
      {"main.fm", Vaq2File::kMainImage},
      {"main.pk.fm", Vaq2File::kMainImage},
      {"amex_L2_motor_dt_.fm", Vaq2File::kMainImage},
      {"amex_l2.fm", Vaq2File::kKernel},
      {"a_DT_SEC_.fm", Vaq2File::kKernel},
      {"a_Motor_l2.fm", Vaq2File::kMotor},
      {"RT1050_Motor_.fm", Vaq2File::kCoprocessor},
      {"Ext_Fw.fm", Vaq2File::kCoprocessor},
      {"a_EXT_DT_PRJ_.fm", Vaq2File::kCoprocessor},
      {"rt1050.pkg", Vaq2File::kPackage},
      {"MAIN.FM", Vaq2File::kScript},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(classifyVaq2File(name), file) << name;
}

TEST(FirmwareFileNames, NameTheKernel) {
  const std::pair<const char*, int> cases[] = {
      {"amex_CT", 0}, {"PPSE", 1},      {"vcps", 2},  {"MChip", 3},       {"dpass", 4},
      {"amex", 5},    {"interac", 6},   {"cup", 7},   {"jcb", 8},         {"apvas", 9},
      {"other", 0},   {"SmartTap", 10}, {"scrp", 11}, {"_DT_SEC_", 0x30}, {"_DT_PRJ_", 0x31},
  };
  for (const auto& [name, id] : cases) {
    EXPECT_EQ(kernelTarget(name).id, id) << name;
    EXPECT_EQ(kernelTarget(name).isProjectTree, id == 0x31) << name;
  }
  EXPECT_FALSE(kernelTarget("a_DT_PRJ_EXT_.fm").isProjectTree);
}

}  // namespace
}  // namespace nvk::test
