// Loyalty transactions of the TZ7190: a unified or a contactless one with two more tags.

#include "link/gate.h"
#include "norvik/ctls.h"
#include "norvik/transaction.h"
#include "support/scope_exit.h"
#include "transactions/card_read/card_wait.h"
#include "transactions/tlv/items.h"
#include "transactions/transaction_state.h"

using namespace nvk;

namespace {

constexpr auto kLoyaltyTag = "DF EC 0A"_hex;
constexpr uint8_t kInterfaceBits = 0x0F;

/// The last start went to the contactless module, so its cancel must too.
std::atomic<bool> loyaltyMSROnly;

bool isLoyaltyMode(int mode) { return mode == 0 || mode == 1 || mode == 3; }

}  // namespace

int loyalty_startTransaction(double amount, double amtOther, int type, int timeout,
                             const uint8_t* tags, int tagsLen, int interfaceMode, int loyaltyMode) {
  if (!isTZ7190) return kNoSuchCommand;
  if (!inRange(interfaceMode, 0, 1) || !isLoyaltyMode(loyaltyMode) || !isRange(tags, tagsLen) ||
      tagsLen > kMostStartTagBytes) {
    return kBadArgument.zrg;
  }

  const Bytes given = bytes(tags, tagsLen);
  Payload all{given};
  uint8_t interfaces = interfaceMode == 0 ? kStripeInterface : kStripeInterface | kChipInterface;
  if (const std::optional<TlvItem> named = findTlv(given, kInterfacesTag)) {
    interfaces = byteAt(named->value, 0);
  } else {
    all.tlv(kInterfacesTag, interfaces);
  }
  if (!findTlv(given, kLoyaltyTag)) all.tlv(kLoyaltyTag, lowByte(loyaltyMode));

  const bool stripeOnly = (interfaces & kInterfaceBits) == kStripeInterface;
  loyaltyMSROnly = stripeOnly;
  loyaltyTransaction = !stripeOnly;
  const ScopeExit started{[] { loyaltyTransaction = false; }};
  return (stripeOnly ? ctls_startTransaction : device_startTransaction)(
      amount, amtOther, type, timeout, all.data(), lengthOf(all));
}

int loyalty_cancelTransaction(void) {
  return loyaltyMSROnly.exchange(false) ? ctls_cancelTransaction() : device_cancelTransaction();
}

int loyalty_cancelTransactionSilent(int mode) {
  return cancelInMode(mode, loyalty_cancelTransaction);
}
