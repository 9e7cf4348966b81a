// Runs each test in a process and a working directory of its own, since the library's state is
// process-wide and its files go to the working directory.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace {

namespace fs = std::filesystem;

class ScratchDirectory : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo& /*test*/) override {
    if (!path_.empty()) {
      std::cerr << "Tests cannot share a process: run them through ctest, or filter for one.\n";
      std::_Exit(EXIT_FAILURE);
    }
    std::string name = fs::temp_directory_path() / "norvik-test-XXXXXX";
    path_ = mkdtemp(name.data());
    fs::current_path(path_);
  }

  void OnTestEnd(const testing::TestInfo& /*test*/) override { fs::remove_all(path_); }

  fs::path path_;
};

}  // namespace

int main(int argc, char** argv) {
  setenv("no_proxy", "*", 1);  // The tests' servers are on loopback, where no proxy reaches.
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new ScratchDirectory);
  return RUN_ALL_TESTS();
}
