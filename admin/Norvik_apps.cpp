// Applications that run on a VAQ2 reader.

#include <string>
#include <vector>

#include "admin/file_protocol.h"
#include "link/command_gates.h"
#include "link/exchange.h"
#include "norvik/apps.h"
#include "support/file.h"
#include "support/guarded.h"

using namespace nvk;

namespace {

constexpr ZrgCommand kConnect{0x64, 0x20};
constexpr ZrgCommand kDisconnect{0x64, 0x21};
constexpr ZrgCommand kInstall{0x64, 0x29};
constexpr ZrgCommand kRun{0x64, 0x2A};
constexpr ZrgCommand kDownload{0x64, 0x2B};
constexpr ZrgCommand kUninstall{0x64, 0x2C};

constexpr int kShortestName = 2;
constexpr int kLongestName = 128;
constexpr int kShortestPath = 4;
constexpr long kLargestPackage = 16 * 1024 * 1024;
constexpr size_t kBlockSize = 1000;

/// How fast the reader works through a package.
constexpr int kBytesPerMillisecond = 13;

/// Milliseconds that the reader may need for the last package.
std::atomic<int> app_Timeout;

ZrgOptions waitingForPackage() {
  return {.timeout = Millis{std::max(app_Timeout.load(), defaultTimeout.load())}};
}

bool isAppName(const char* name, int length) {
  return isName(name, length, kShortestName, kLongestName);
}

/// Empty when the file cannot be read or is too large.
std::vector<uint8_t> readPackage(const std::string& path) {
  const File file = openForReading(path.c_str());
  if (!file) {
    print("Could not open file %s\n", path.c_str());
    return {};
  }
  const long size = std::fseek(file.get(), 0, SEEK_END) == 0 ? std::ftell(file.get()) : 0;
  if (!inRange(size, 1, kLargestPackage)) return {};

  std::vector<uint8_t> package(size);
  std::rewind(file.get());
  if (std::fread(package.data(), package.size(), 1, file.get()) != 1) return {};
  return package;
}

int sendPackage(std::string_view name, Bytes package) {
  if (package.empty()) return kFailed;

  const FilePackets packets{name, package, kBlockSize};
  for (size_t index = 0; index < packets.count(); ++index) {
    const bool isRemainder = index > 0 && packets.block(index).size() < kBlockSize;
    if (isRemainder) app_Timeout = lengthOf(package) / kBytesPerMillisecond;
    const ZrgOptions options = isRemainder ? waitingForPackage() : ZrgOptions{};
    if (const int failure = sendZrg(kDownload, packets.packet(index), options).code) return failure;
  }
  return kOk;
}

int sendForApp(ZrgCommand command, const char* name, int nameLen) {
  const Gate gate = zrgCommandGate(kVaq2).arguments(isAppName(name, nameLen));
  if (gate.refused()) return gate.code();

  return sendZrg(command, Payload{}.cString(textOf(name, nameLen)), waitingForPackage()).code;
}

}  // namespace

int device_rrcDownloadApp(const char* path, int pathLen, const char* name, int nameLen) {
  // The package then goes with an empty name.
  const bool isUnnamed = nameLen == 0;
  const Gate gate = zrgCommandGate(kVaq2).arguments(isName(path, pathLen, kShortestPath) &&
                                                    (isUnnamed || isAppName(name, nameLen)));
  if (gate.refused()) return gate.code();

  return guarded(kFailed, [&] {
    return sendPackage(textOf(name, nameLen), readPackage(std::string{textOf(path, pathLen)}));
  });
}

int device_rrcInstallApp(const char* name, int nameLen) {
  return sendForApp(kInstall, name, nameLen);
}

int device_rrcRunApp(const char* name, int nameLen) { return sendForApp(kRun, name, nameLen); }

int device_rrcUninstallApp(const char* name, int nameLen) {
  return sendForApp(kUninstall, name, nameLen);
}

int device_rrcConnect(void) { return sendThrough(zrgCommandGate(kVaq2), kConnect); }

int device_rrcDisconnect(void) { return sendThrough(zrgCommandGate(kVaq2), kDisconnect); }
