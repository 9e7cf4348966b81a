#include "support/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nvk {
namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

int openFlags(IfExists ifExists) {
  constexpr int kAlways = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  if (ifExists == IfExists::kAppend) return kAlways | O_APPEND;
  return kAlways | (ifExists == IfExists::kFail ? O_EXCL : O_TRUNC);
}

/// A device such as /dev/null keeps its mode.
bool makePrivate(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return false;
  const bool needsChange = S_ISREG(status.st_mode) && (status.st_mode & ACCESSPERMS) != kOwnerOnly;
  return !needsChange || fchmod(descriptor, kOwnerOnly) == 0;
}

}  // namespace

File createPrivateFile(const char* path, IfExists ifExists) {
  const int descriptor = open(path, openFlags(ifExists), kOwnerOnly);
  if (descriptor < 0) return nullptr;
  File file{makePrivate(descriptor) ? fdopen(descriptor, "w") : nullptr};
  if (!file) close(descriptor);
  return file;
}

File openForReading(const char* path) { return File{std::fopen(path, "rbe")}; }

bool writeAll(std::FILE* file, Bytes data) {
  const bool written = data.empty() || std::fwrite(data.data(), data.size(), 1, file) == 1;
  return written && std::fflush(file) == 0;
}

std::optional<std::string> readFile(const char* path) {
  const File file = openForReading(path);
  if (!file) return std::nullopt;

  std::string content;
  std::array<char, BUFSIZ> block;
  while (const size_t count = std::fread(block.data(), 1, block.size(), file.get())) {
    content.append(block.data(), count);
  }
  if (std::ferror(file.get()) != 0) return std::nullopt;
  return content;
}

}  // namespace nvk
