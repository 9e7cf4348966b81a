#pragma once

#include <array>

#include "support/file.h"

namespace nvk {

/// Saves what a reader sends when it has crashed.
class CrashDump {
 public:
  bool isCapturing() const { return file_ != nullptr; }

  /// Takes the first frame of a dump and every frame after that; false for any other.
  bool capture(Bytes frame);

  /// Closes the file and tells the application its name.
  void report();

 private:
  std::array<char, 100> name_{};
  File file_;
};

}  // namespace nvk
