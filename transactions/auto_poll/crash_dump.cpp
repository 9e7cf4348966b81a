#include "transactions/auto_poll/crash_dump.h"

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
    }
  }

  if (!isCapturing()) {
    print("Could not open file for core dump!!!\n");
  } else if (!writeAll(file_.get(), frame)) {
    print("Could not write to %s; the core dump is incomplete.\n", name_.data());
  }
  return true;
}

void CrashDump::report() {
  file_.reset();
  deliverCard([&](CardData& record) {
    copyCut(record.track1, asBytes(fieldText(name_)));
    return CARD_EVENT_CORE_DUMP;
  });
}

}  // namespace nvk
