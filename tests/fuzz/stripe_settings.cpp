/*
 * Reads the input as a settings reply in three dialects and checks that results are parts of it.
 */
#include "cardholder/stripe_settings.h"

#include "tests/harness/fuzz/target.h"

using namespace nvk;

FUZZ_TARGET(input) {
  constexpr uint8_t kId = 0x50;
  constexpr size_t kCapacity = 64;
  UxaReply reply;
  reply.bytes.append(input);

  using enum StripeDialect;
  for (const StripeDialect dialect : {kHid, kKeyboard, kGravik}) {
    const StripeValue one = settingByte(reply, dialect, kId);
    // Success yields exactly one byte, any other code none.
    FUZZ_CHECK(one.bytes.size() == (one.code == kOk ? 1 : 0));
    const StripeValue any = settingValue(reply, dialect, kId);
    FUZZ_CHECK(any.bytes.empty() == (any.code != kOk) && contains(input, any.bytes));
    const StripeValue list = whiteList(reply, dialect, kCapacity);
    // No code is checked here, only the capacity and the origin.
    FUZZ_CHECK(list.bytes.size() <= kCapacity && contains(input, list.bytes));
  }
}
