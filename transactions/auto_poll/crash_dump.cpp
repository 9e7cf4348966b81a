#include "transactions/auto_poll/crash_dump.h"

#include "link/flags.h"
#include "norvik/utils.h"
#include "support/console.h"
#include "transactions/card_read/card_wait.h"

namespace nvk {
namespace {

/// A dump begins with the processor's first register.
constexpr std::string_view kDumpHead = "\nR0";

}  // namespace

bool CrashDump::capture(Bytes frame) {
  if (!isCapturing()) {
    if (frame.size() <= kDumpHead.size() || !asText(frame).starts_with(kDumpHead)) return false;
    if (getCoreDumpLogFile(name_.data(), lengthOf(name_)) == kOk) {
      file_ = createPrivateFile(name_.data());
      deadline_.emplace(cardholderWait());
    }
  }

  if (!isCapturing()) {
    print("Could not open file for core dump!!!\n");
  } else if (!writeAll(file_.get(), frame)) {
    print("Could not write to %s; the core dump is incomplete.\n", name_.data());
  }
  return true;
}

bool CrashDump::hasRunOut() const { return isCapturing() && deadline_ && deadline_->passed(); }

void CrashDump::report() {
  file_.reset();
  deadline_.reset();
  deliverCard([&](CardData& record) {
    copyCut(record.track1, asBytes(fieldText(name_)));
    return CARD_EVENT_CORE_DUMP;
  });
}

}  // namespace nvk
