// Starting and cancelling a contactless transaction.

#include "link/gate.h"
#include "norvik/ctls.h"
#include "transactions/card_read/ctls_thread.h"
#include "transactions/tlv/items.h"
#include "transactions/transaction_state.h"

using namespace nvk;

namespace {

constexpr int kUsualExponent = 2;
constexpr double kAmountLimit = 1e12;

constexpr int kBadRequest = kBadArgument.zrg;

/// A chip start may run from a read's last callback, and so may the tap that it becomes.
Gate startGate(int timeout, Bytes tags, int tagsLen, bool saleIsGood, bool isChipStart = false) {
  const Gate opening = Gate{}.connected(kNotConnected.zrg).noPinEntry(kPinBusy.zrg);
  const Gate gate = (isChipStart ? opening : opening.noCardRead(kContactlessBusy.zrg))
                        .noCardWait(kContactlessBusy.zrg)
                        .noCamera()
                        .noAutoPoll(kNotAllowed.zrg)
                        .noPassThrough(kNotAllowed.zrg)
                        .arguments(saleIsGood, kBadRequest)
                        .arguments(inRange(tagsLen, 0, kMostStartTagBytes), kBadRequest);
  return gate.arguments(inRange(timeout, 0, longestStartTimeout(gate.readerType())), kBadRequest)
      .serves(kZrgReaders, kNotSupported)
      .arguments(gate.refused() || countItems(tags) <= kMostStartItems);
}

/// Adds the caller's items with the contactless interface in place of the ones they name.
void addItemsForTap(StartRequest& request, Bytes tags) {
  for (const TlvItem& item : TlvItems{tags}) {
    if (item.is(kInterfacesTag)) {
      request.data.tlv(item.tag, kContactlessInterface);
    } else {
      request.data.tlv(item.tag, item.value);
    }
  }
}

int start(const char* operation, const Gate& gate, StartRequest& request, Bytes tags) {
  if (!gate.is(kQuibb | kTz9120) && !findTlv(tags, kInterfacesTag)) {
    request.data.tlv(kInterfacesTag, kContactlessInterface);
  }
  return startRead(operation,
                   [read = CardRead{request, kCtlsCancel}, type = gate.readerType()]() mutable {
                     threadProc_Read_CTLS(read, type);
                   });
}

}  // namespace

int nvk::startContactless(double amount, double amtOther, int exponent, int type, int timeout,
                          const uint8_t* tags, int tagsLen, bool isChipStart) {
  const Bytes given = bytes(tags, tagsLen);
  const Gate gate = startGate(
      timeout, given, tagsLen,
      inRange(type, 0, UINT8_MAX) && areAmountsBelow(kAmountLimit, amount, amtOther), isChipStart);
  if (gate.refused()) return gate.code();

  StartRequest request{gate.readerType(), timeout, Tz9120Interfaces::kContactless};
  request.addItems(given);
  if (!request.addMissing(packSale(amount, amtOther, type, exponent, given), given)) {
    return kBadRequest;
  }
  return start("ctls_startTransaction", gate, request, given);
}

int ctls_startTransaction(double amount, double amtOther, int type, int timeout,
                          const uint8_t* tags, int tagsLen) {
  return startContactless(amount, amtOther, kUsualExponent, type, timeout, tags, tagsLen, false);
}

int ctls_activateTransaction(int timeout, const uint8_t* tags, int tagsLen) {
  const Bytes given = bytes(tags, tagsLen);
  const Gate gate = startGate(timeout, given, tagsLen, true);
  if (gate.refused()) return gate.code();

  StartRequest request{gate.readerType(), timeout, Tz9120Interfaces::kContactless};
  if (gate.is(kTz9120)) {
    if (given.empty()) return kBadRequest;
    request.addItems(given);
  } else {
    if (!given.empty() && countItems(given) == 0) return kBadRequest;
    addItemsForTap(request, given);
  }
  return start("ctls_activateTransaction", gate, request, given);
}

int ctls_cancelTransaction(void) {
  const Gate gate = Gate{}
                        .connected(kNotConnected.zrg)
                        .serves(kZrgReaders, kNotSupported)
                        .outsideRead(kZrgReaders);
  return gate.refused() ? gate.code() : cancelCardWait(kFailed);
}
