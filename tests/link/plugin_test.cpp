#include <cstdlib>
#include <cstring>

#include "tests/harness/reader_test.h"

namespace nvk::test {
namespace {

using Plugins = ReaderTest;

std::string taken(char* text) {
  std::string copy = text != nullptr ? text : "null";
  std::free(text);
  return copy;
}

TEST_F(Plugins, AFunctionIsFoundByModelAndCategory) {
  ASSERT_EQ(setAbsoluteLibraryPath(PLUGIN_DIR), 0);
  EXPECT_EQ(getFunction("msr_answer"), 1);

  connect(NVK_DEVICE_TESSOLY_HID);
  const int64_t address = getFunction("msr_answer");
  ASSERT_GT(address, 21);
  EXPECT_EQ(reinterpret_cast<int (*)()>(address)(), 42);
  EXPECT_EQ(getFunction("msr_other"), 0);
  EXPECT_EQ(getFunction("emv_answer"), 21);
  EXPECT_EQ(taken(getLibraryDescription("msr_answer", "1.2")), "libTessoly_msr, Version 1.2");
}

TEST_F(Plugins, TheFolderGetsItsSlashes) {
  EXPECT_EQ(taken(getLibraryPath(strdup("emv"))), "null");
  connect(NVK_DEVICE_VAQ2);
  EXPECT_EQ(taken(getLibraryPath(strdup("emv"))), "libVAQ2_emv.so");
  EXPECT_EQ(setAbsoluteLibraryPath("plugins"), 0);
  EXPECT_EQ(setAbsoluteLibraryPath(""), 10);
  EXPECT_EQ(setAbsoluteLibraryPath(std::string(1022, 'a').c_str()), 10);
  EXPECT_EQ(taken(getLibraryPath(strdup("emv"))), "/plugins/libVAQ2_emv.so");

  // 1023 characters with both slashes are the most.
  const std::string longest(1021, 'a');
  EXPECT_EQ(setAbsoluteLibraryPath(longest.c_str()), 0);
  EXPECT_EQ(taken(getLibraryPath(strdup("emv"))), '/' + longest + "/libVAQ2_emv.so");
}

}  // namespace
}  // namespace nvk::test
