#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "support/bytes.h"

namespace nvk {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

/// An open file; null when it could not be opened, with errno set.
using File = std::unique_ptr<std::FILE, FileCloser>;

enum class IfExists { kReplace, kAppend, kFail };

/// Opens a file of the library's own for writing: with mode 0600, also when it was there before,
/// and never through a symbolic link. Anything but a regular file under the name, such as a FIFO
/// or a device, is refused at once, untouched.
File createPrivateFile(const char* path, IfExists ifExists = IfExists::kReplace);

/// Refuses anything but a regular file as createPrivateFile() does, but follows symbolic links.
File openForReading(const char* path);

/// Opens a file that the caller named for writing, emptied. Refuses anything but a regular file as
/// createPrivateFile() does, but follows symbolic links and leaves the mode of a file that is there
/// as it is; a new one gets what the umask allows.
File openForWriting(const char* path);

/// Writes and flushes; false when not everything reached the system.
[[nodiscard]] bool writeAll(std::FILE* file, Bytes data);

/// A file's whole content; nothing when it cannot be opened or read.
std::optional<std::string> readFile(const char* path);

}  // namespace nvk
