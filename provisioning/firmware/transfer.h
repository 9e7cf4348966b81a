// What the loaders of the ZRG readers share: sending with retries, and reporting progress.
#pragma once

#include "link/exchange.h"
#include "link/flags.h"
#include "norvik/firmware.h"
#include "provisioning/firmware/messages.h"

namespace nvk::firmware {

// The commands that scripts send too, and that get special treatment there.
constexpr ZrgCommand kFinishKernel{0xC7, 0x15};
constexpr ZrgCommand kEnterLoader{0xC7, 0x41};
constexpr ZrgCommand kStoreRecord{0xC7, 0x43};

/// How often a command is sent, and how much of a reply must be there.
struct RetryRule {
  int sends;
  size_t leastReply;
};

/// For the commands that carry an image: one send and ten retries.
constexpr RetryRule kDataRule{11, kZrgHeaderSize + 1};

/// For those that open or close a transfer, whose reply need only reach its status.
constexpr RetryRule kControlRule{10, ZrgFrame::kStatusOffset + 1};

constexpr RetryRule kNoRetry{1, kDataRule.leastReply};

/// One kind of command of a loader.
struct Step {
  ZrgCommand command;
  RetryRule rule = kDataRule;
  Millis pause = 0ms;                  ///< Before each retry.
  std::optional<Millis> timeout = {};  ///< In place of the reader's reply timeout.
  bool acceptsMoreFrames = false;      ///< Whether status 0x63 is a success too.

  // By how the last send failed.
  RetriesFailed onFailedExchange = {};
  RetriesFailed onShortReply = {};
  RetriesFailed onRefusal = {};
};

/// A step under kControlRule. To it a failed exchange is one more short reply.
constexpr Step controlStep(ZrgCommand command, RetriesFailed unanswered, RetriesFailed refused) {
  return {.command = command,
          .rule = kControlRule,
          .pause = 500ms,
          .onFailedExchange = unanswered,
          .onShortReply = unanswered,
          .onRefusal = refused};
}

struct Progress {
  size_t current;
  size_t total;
};

/// Tells the application how a step ended. `result` is 0 or the failure, and is returned.
int report(Progress progress, int result = kOk, FWEvent event = FW_EVENT_STEP);

/// The commands of one update. They go to the reader that was current when it began or to none:
/// after a plug event another reader may have taken its place, under the same type.
class Transfer {
 public:
  /// One exchange, with the poller kept aside.
  ZrgReply exchange(ZrgCommand command, Bytes data = {}, ZrgOptions options = {}) const;

  /// Sends a command as its step says, and prints the step's message when that fails. The code is
  /// 0, 10, or 0xD00 plus the reader's status.
  ZrgReply ask(const Step& step, Bytes data = {}) const;
  int send(const Step& step, Bytes data = {}) const { return ask(step, data).code; }

 private:
  LinkWatch link_;
};

/// Lowers fwInitialized on every way out of a loader that leaves no second call to be made.
class [[nodiscard]] UpdateScope {
 public:
  UpdateScope() { fwInitialized = true; }
  UpdateScope(const UpdateScope&) = delete;
  ~UpdateScope() { fwInitialized = false; }
};

}  // namespace nvk::firmware
