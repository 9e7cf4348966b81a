// A reader's log and crash dump, as files on the host.

#include <string>

#include "link/command_gates.h"
#include "link/frame_series.h"
#include "norvik/files.h"
#include "norvik/utils.h"
#include "support/file.h"
#include "support/guarded.h"

using namespace nvk;

namespace {

constexpr ZrgCommand kReadLog{0x4C, 0x48};
constexpr Millis kLogPatience = 1000ms;
constexpr int kLongestDumpName = 99;

int appendLog(const std::string& path) {
  const File file = createPrivateFile(path.c_str(), IfExists::kAppend);
  if (!file) {
    print("Could not open file %s\n", path.c_str());
    return kFailed;
  }

  FrameSeries frames{kReadLog, {}, kLogPatience};
  if (const int failure = frames.failure()) return failure;

  bool written = writeAll(file.get(), frames.frame().data());
  int status = frames.frame().status();
  while (status == kMoreFrames) {
    frames.next();
    if (frames.fellSilent()) break;
    if (const int failure = frames.failure()) return failure;
    written = written && writeAll(file.get(), frames.frame().data());
    status = frames.frame().status();
  }
  if (!written) return kFailed;
  return status == kOk ? kOk : readerError(status);
}

}  // namespace

int device_outputLog(const char* name, int nameLen) {
  const std::optional<std::string_view> path = nameOf(name, nameLen, 1);
  const Gate gate = idleZrgReaderGate(path.has_value()).serves(kVaq2, kNotSupported);
  if (gate.refused()) return gate.code();

  return guarded(kFailed, [&] { return appendLog(std::string{*path}); });
}

int device_setCoreDumpLogFile(const char* name, int nameLen) {
  if (!isName(name, nameLen, 1, kLongestDumpName)) return kFailed;

  std::array<char, kLongestDumpName + 1> terminated;
  const int length = copyCut(terminated, textOf(name, nameLen));
  return setCoreDumpLogFile(terminated.data(), length);
}
