// Runs a fuzz target without libFuzzer: on each file named, whole and cut short.

#include <vector>

#include "support/file.h"
#include "tests/harness/fuzz/target.h"

int main(int argc, char** argv) {
  constexpr size_t kCutsPerSeed = 128;
  for (const char* path : std::span{argv, static_cast<size_t>(argc)}.subspan(1)) {
    const std::string seed = nvk::readFile(path).value();
    const size_t step = seed.size() / kCutsPerSeed + 1;
    for (size_t size = seed.size() % step; size <= seed.size(); size += step) {
      // A buffer of exactly that size, so that the sanitizer sees a read past it.
      const std::vector<uint8_t> input(seed.begin(), seed.begin() + static_cast<ptrdiff_t>(size));
      LLVMFuzzerTestOneInput(input.data(), input.size());
    }
  }
  return 0;
}
