#include "support/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace nvk {
namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

int openFlags(IfExists ifExists) {
  constexpr int kAlways = O_WRONLY | O_CREAT | O_NOFOLLOW;
  if (ifExists == IfExists::kAppend) return kAlways | O_APPEND;
  return kAlways | (ifExists == IfExists::kFail ? O_EXCL : O_TRUNC);
}

/// Opens without waiting, as a FIFO or a device under the name would have the caller wait for a
/// peer or for the device. Only a regular file is kept, and then it blocks again as usual.
int openRegularFile(const char* path, int flags, mode_t mode = 0) {
  const int descriptor = open(path, flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (descriptor < 0) return descriptor;

  struct stat status {};
  const int statusFlags = fcntl(descriptor, F_GETFL);
  const bool isRegular = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
  if (isRegular && statusFlags >= 0 && fcntl(descriptor, F_SETFL, statusFlags & ~O_NONBLOCK) == 0) {
    return descriptor;
  }
  const int error = isRegular ? errno : EINVAL;
  close(descriptor);
  errno = error;
  return -1;
}

File adopt(int descriptor, const char* mode) {
  if (descriptor < 0) return nullptr;
  File file{fdopen(descriptor, mode)};
  if (!file) close(descriptor);
  return file;
}

bool makePrivate(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return false;
  return (status.st_mode & ACCESSPERMS) == kOwnerOnly || fchmod(descriptor, kOwnerOnly) == 0;
}

}  // namespace

File createPrivateFile(const char* path, IfExists ifExists) {
  const int descriptor = openRegularFile(path, openFlags(ifExists), kOwnerOnly);
  if (descriptor >= 0 && !makePrivate(descriptor)) {
    close(descriptor);
    return nullptr;
  }
  return adopt(descriptor, "w");
}

File openForReading(const char* path) { return adopt(openRegularFile(path, O_RDONLY), "rb"); }

File openForWriting(const char* path) {
  constexpr mode_t kAnyone = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
  return adopt(openRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC, kAnyone), "wb");
}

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
