#pragma once

#include <array>
#include <optional>

#include "support/clock.h"
#include "support/file.h"

namespace nvk {

/// Saves what a reader sends when it has crashed.
class CrashDump {
 public:
  bool isCapturing() const { return file_ != nullptr; }

  /// Takes the first frame of a dump and every frame after that; false for any other.
  bool capture(Bytes frame);

  /// Whether the capture has gone on for longer than sdkWaitTime: a reader that never ends its
  /// dump is not to fill the disk.
  bool hasRunOut() const;

  /// Closes the file and tells the application its name.
  void report();

 private:
  std::array<char, 100> name_{};
  File file_;
  std::optional<Deadline> deadline_;
};

}  // namespace nvk
