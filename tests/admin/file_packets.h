#pragma once

#include "tests/harness/sdk_test.h"

namespace nvk::test {

/// A file in which no two blocks are alike, and which has zeros in it.
inline std::string sampleFile(size_t size) {
  std::string file(size, 0);
  for (size_t at = 0; at < size; ++at) file[at] = static_cast<char>(at % 251);
  return file;
}

/// A text with its closing NUL, as hexadecimal text.
inline std::string field(std::string_view text) { return sim::ascii(text) + "00"; }

/// The requests that carry a file in one block for each character of `flags`.
inline Texts packetsOf(const std::string& command, std::string_view name, std::string_view file,
                       size_t blockSize, std::string_view flags) {
  Texts packets;
  for (size_t block = 0; block < flags.size(); ++block) {
    packets.push_back(command + " " + field(name) + field(std::to_string(file.size())) +
                      field(flags.substr(block, 1)) +
                      sim::ascii(file.substr(block * blockSize, blockSize)));
  }
  return packets;
}

}  // namespace nvk::test
