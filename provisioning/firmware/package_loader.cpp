// A firmware package, which a VAQ2 reader collects, over several attempts if need be, and installs.

#include "NorvikSDK.h"
#include "provisioning/firmware/images.h"
#include "provisioning/firmware/loaders.h"
#include "provisioning/firmware/transfer.h"
#include "support/hex.h"
#include "support/scope_exit.h"

namespace nvk::firmware {
namespace {

constexpr int kPings = 10;
constexpr Millis kPingTimeout = 1s;
constexpr Millis kRetryPause = 100ms;
constexpr Millis kInstallTime = 60s;

constexpr Step packageStep(ZrgCommand command, const char* name, Millis timeout) {
  return {.command = command,
          .pause = kRetryPause,
          .timeout = timeout,
          .onFailedExchange = {name},
          .onShortReply = {name, " Package Download"}};
}

constexpr auto kResumeQueryHead = "04 00"_hex;
constexpr Step kResumeQuery{.command = {0xC7, 0x78}, .rule = kNoRetry, .timeout = 5s};
constexpr Step kAnnounce = packageStep({0xC7, 0x71}, "0xC7-71", 35s);
constexpr Step kEndTransfer = packageStep({0xC7, 0x73}, "0xC7-73", 10s);
constexpr Step kInstall = packageStep({0xC7, 0x75}, "0xC7-75", 5s);

constexpr RetriesFailed kBlockFailed{"0xC7-72", " Firmware Update"};
constexpr Step kBlock{.command = {0xC7, 0x72},
                      .pause = kRetryPause,
                      .timeout = 5s,
                      .onFailedExchange = kBlockFailed,
                      .onShortReply = kBlockFailed};

bool answersPing() {
  const ReadTimeoutScope shortWait{kPingTimeout};
  for (int ping = 1; device_pingDevice() != kOk; ++ping) {
    if (ping == kPings) return false;
    sleepFor(kRetryPause);
  }
  return true;
}

/// How many blocks of this package the reader has already.
size_t blocksReceived(const Transfer& transfer, const Package& package) {
  const ZrgReply reply =
      transfer.ask(kResumeQuery, Payload{kResumeQueryHead}.bytes(package.identity));
  return reply.ok() ? Cursor{reply.data()}.be16() : 0;
}

int sendPackage(const Transfer& transfer, const Package& package) {
  const Blocks& blocks = package.blocks;
  const size_t first = blocksReceived(transfer, package);
  if (first == 0) {
    if (const int failure = transfer.send(kAnnounce, Payload{}.be32(blocks.all.size()))) {
      return failure;
    }
  }

  const size_t total = blocks.fullCount() + 1;
  for (size_t index = first; index < blocks.count(); ++index) {
    const int result = transfer.send(kBlock, Payload{}.be16(index + 1).bytes(blocks[index]));
    if (report({index, total}, result) != kOk) return result;
  }
  if (const int failure = transfer.send(kEndTransfer)) return failure;
  if (const int failure = transfer.send(kInstall)) return failure;

  report({total, total}, kOk, FW_EVENT_INSTALLING);
  sleepFor(kInstallTime);
  return report({total, total});
}

}  // namespace

int loadPackage(Bytes image) {
  const std::variant<Package, PackageFault> parsed = parsePackage(image);
  if (const auto* const fault = std::get_if<PackageFault>(&parsed)) {
    return failWith(*fault == PackageFault::kHeader ? " Package Download Header Error "
                                                    : " Package Download File Size Error ");
  }

  const ScopeExit ending{[] { fwInitialized = false; }};
  const Transfer transfer;
  if (!answersPing()) return failWith(" Package Download Ping Error ");
  fwInitialized = true;
  return sendPackage(transfer, std::get<Package>(parsed));
}

}  // namespace nvk::firmware
