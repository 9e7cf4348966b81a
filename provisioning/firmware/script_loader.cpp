// Plays a firmware script. One that restarts the reader stops there and goes on in a second call.

#include "provisioning/firmware/loaders.h"
#include "provisioning/firmware/script.h"
#include "provisioning/firmware/transfer.h"
#include "support/console.h"

namespace nvk::firmware {
namespace {

using Kind = ScriptLine::Kind;

constexpr size_t kHundredPercent = 100;
constexpr Progress kAtEnd{kHundredPercent, kHundredPercent};

constexpr Millis kLeastTimeout = 3s;
constexpr Millis kSlowCommandTimeout = 7s;

constexpr Millis kPauseBeforeSend = 50ms;
constexpr Millis kPauseAfterSend = 200ms;
constexpr Millis kPauseBeforeLeaving = 200ms;
constexpr Millis kPauseAfterLeaving = 1s;
constexpr Millis kPauseBeforeTail = 2s;
constexpr Millis kPauseAfterTail = 3s;

constexpr RetryRule kOneResend{2, kDataRule.leastReply};
constexpr Millis kResendPause = 200ms;
constexpr Millis kResendPauseWithData = 30ms;

// An image's head records are as long as its tail record, but they come early in the script.
constexpr size_t kTailRecordSize = 0x104;
constexpr size_t kFirstLineForTail = 21;

/// A version differs from reader to reader, so the recorded one is not compared.
constexpr ZrgCommand kVersionReply{0x29, ZRG_STATUS_OK};

/// What a reader that runs its loader already says to kEnterLoader.
constexpr int kAlreadyInLoader = wrappedStatus(ZRG_STATUS_UNKNOWN_SUB_COMMAND);

/// The last "TIMEOUT". It outlasts the call: the second one passes over the lines that set it.
std::atomic<Millis> fw_timeout{1000ms};

void setTimeout(Millis timeout) {
  SetReadTimeoutInterval(s_husb, static_cast<int>(timeout.count()));
}

bool isTailRecord(const ScriptLine& line) {
  return line.command == kStoreRecord && line.bytes.size() == kTailRecordSize &&
         line.number >= kFirstLineForTail;
}

/// Ends the update, however it went.
int endUpdate(int result) {
  fwInitialized = false;
  ResetReadTimeoutInterval(s_husb);
  return result;
}

int stop(int result) { return endUpdate(report(kAtEnd, result)); }

int succeed() {
  fwDeviceType = NVK_DEVICE_NONE;
  return endUpdate(kOk);
}

class Player {
 public:
  int play(ScriptLines lines) {
    while (!lines.empty()) {
      const ScriptLine& line = lines.front();
      lines = lines.subspan(1);
      if (const std::optional<int> result = playLine(line)) return *result;
      if (isAlreadyInLoader(line)) {
        lines = goOnInLoader(lines);
        continue;
      }
      const bool wasRefused = line.kind == Kind::kSend && !reply_.ok();
      if (fwInitialized && !wasRefused) report({line.percent, kHundredPercent});
    }
    return stop(reply_.code);
  }

 private:
  /// The result of the call, when it ends at this line.
  std::optional<int> playLine(const ScriptLine& line) {
    switch (line.kind) {
      case Kind::kStart: print("Start firmware update...\n"); break;
      case Kind::kTimeout: setTimeout(fw_timeout = std::max(line.time, kLeastTimeout)); break;
      case Kind::kSend: return send(line);
      case Kind::kWait: return expect(line.bytes);
      case Kind::kSleep: return awaitRestart(line.time);
      case Kind::kLeave: return leaveLoader(line.command);
      case Kind::kEnd: return finish();
      case Kind::kOther:
      case Kind::kBroken: break;
    }
    return std::nullopt;
  }

  std::optional<int> send(const ScriptLine& line) {
    reply_ = exchange(line);
    if (isAlreadyInLoader(line)) return std::nullopt;
    if (!reply_.ok()) return stop(reply_.code);
    sleepFor(kPauseAfterSend);
    return std::nullopt;
  }

  bool isAlreadyInLoader(const ScriptLine& line) const {
    return line.kind == Kind::kSend && line.command == kEnterLoader &&
           reply_.code == kAlreadyInLoader;
  }

  /// The reader is in its loader already, as after an update that failed once it had restarted:
  /// it will not restart, and takes what a second call would send. Its answer is not the recorded
  /// one, so it is not compared.
  ScriptLines goOnInLoader(ScriptLines rest) {
    reply_.bytes.clear();
    if (std::ranges::find(rest, Kind::kSleep, &ScriptLine::kind) == rest.end()) return rest;
    markInLoader();
    return afterRestart(rest);
  }

  ZrgReply exchange(const ScriptLine& line) {
    const PollerHandOff handOff{kPauseBeforeSend};
    if (line.bytes.empty()) return transfer_.ask({line.command, kOneResend, kResendPause});

    if (isTailRecord(line)) {
      afterTail_ = true;
      sleepFor(kPauseBeforeTail);
    }
    const bool isSlow = isTailRecord(line) || line.command == kFinishKernel;
    if (isSlow && fw_timeout.load() < kSlowCommandTimeout) setTimeout(kSlowCommandTimeout);

    ZrgReply reply = transfer_.ask({line.command, kOneResend, kResendPauseWithData}, line.bytes);
    setTimeout(fw_timeout);
    if (afterTail_) sleepFor(kPauseAfterTail);
    return reply;
  }

  std::optional<int> expect(Bytes recorded) {
    const bool isCompared = !afterTail_ && !ZrgFrame{recorded}.is(kVersionReply);
    if (isCompared && !startsWith(recorded, reply_.bytes)) return stop(kFailed);
    reply_.bytes.clear();
    afterTail_ = false;
    return std::nullopt;
  }

  int awaitRestart(Millis time) const {
    markInLoader();
    sleepFor(time);
    return ZRG_STATUS_LOADER_STARTED;
  }

  /// What the second call goes by.
  void markInLoader() const {
    fwDeviceType = readerType_;
    fwInitialized = true;
  }

  int leaveLoader(ZrgCommand command) const {
    const PollerHandOff handOff{kPauseBeforeSend + kPauseBeforeLeaving};
    if (!transfer_.exchange(command, {}, {.sendOnly = true}).ok()) return stop(kFailed);
    report(kAtEnd);
    sleepFor(kPauseAfterLeaving);
    return succeed();
  }

  static int finish() {
    report(kAtEnd);
    print("Firmware update finished successfully\n");
    return succeed();
  }

  Transfer transfer_;
  int readerType_ = device_getCurrentDeviceType();
  ZrgReply reply_;          // Of the last "SEND". Its bytes are kept until the next "WAIT".
  bool afterTail_ = false;  // From a tail record until the next "WAIT", which is not compared.
};

}  // namespace

int loadScript(Bytes script) {
  const std::vector<ScriptLine> all = parseScript(script);
  const bool isSecondCall =
      fwInitialized && (currentReaderIs(kVaq2) || fwDeviceType == device_getCurrentDeviceType());
  const ScriptLines lines = isSecondCall ? afterRestart(all) : ScriptLines{all};
  return isPlayable(lines) && restartsAtMostOnce(all) ? Player{}.play(lines) : refuseImage();
}

}  // namespace nvk::firmware
