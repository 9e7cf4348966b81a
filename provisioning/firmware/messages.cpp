#include "provisioning/firmware/messages.h"

#include "link/codes.h"
#include "support/console.h"

namespace nvk::firmware {
namespace {

constexpr const char* kMarks = "!!!!!!!!!!!!!!!!!!";

}  // namespace

int failWith(const char* text) {
  print("%s%s%s\n", kMarks, text, kMarks);
  return kFailed;
}

int refuseImage() { return failWith(" WRONG FILE FORMAT "); }

void RetriesFailed::print(int result) const {
  if (step == nullptr) return;
  nvk::print("%s%s Retries Failed %s %s %d %s\n", kMarks, subject, step, resultLabel, result,
             kMarks);
}

}  // namespace nvk::firmware
