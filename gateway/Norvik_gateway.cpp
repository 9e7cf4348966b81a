// Making a gateway request, and cancelling one.

#include <cstddef>
#include <cstring>

#include "gateway/changed_amount.h"
#include "gateway/flow/card_transaction.h"
#include "gateway/gate.h"
#include "gateway/reader_facts.h"
#include "gateway/requests/worldnet.h"
#include "support/guarded.h"
#include "support/shared.h"

using namespace nvk;
using namespace nvk::gateway;

namespace {

static_assert(sizeof(WorldPayData) == 13'688);
static_assert(offsetof(WorldNetData, SerialNumber) + sizeof(WorldNetData::SerialNumber) == 13'558);

constexpr size_t kLongestSerialNumber = sizeof(WorldNetData::SerialNumber) - 1;

/// Of the last WorldNetData. A WorldPayData that is sent to WorldNet has none of its own.
Shared<std::string> serialNumber;

Gate requestGate(const void* record, WorldPayCallback callback) {
  return idleReaderGate()
      .require(!CardTransaction::isAnyConcluding(), kSwipeBusy.zrg)
      .arguments(record != nullptr && callback != nullptr, kBadArgument.zrg);
}

std::optional<Outcome> finishWithoutCard(Transaction& transaction) {
  if (transaction.type() == GATEWAY_COMPLETION && !transaction.isWorldNet()) {
    if (std::optional<Outcome> sale = settleChangedAmount(transaction)) return sale;
  }
  return processWP(transaction);
}

/// `wpData` owns the record when that is not the application's.
int execute(WorldPayData& record, std::unique_ptr<WorldPayData> wpData, WorldPayCallback callback,
            Mode mode) {
  _requestMode = mode.value;
  Transaction transaction{
      record, callback, mode.gateway, mode.value, currentReaderIs(kVaq2), serialNumber.load()};
  if (transaction.isWorldNet()) {
    if (const int refusal = prepareForWorldNet(record)) return refusal;
  }

  if (transaction.type() == GATEWAY_QUICK_CHIP_SALE) {
    if (!useCapturedCard(transaction)) return kBadArgument.zrg;
  } else if (!refersToEarlier(transaction.type())) {
    return CardTransaction::begin(std::move(transaction), std::move(wpData));
  }
  if (const std::optional<Outcome> outcome = finishWithoutCard(transaction)) {
    CardTransaction::deliver(callback, *outcome);
  }
  return kOk;
}

std::unique_ptr<WorldPayData> asWorldPayData(const WorldNetData& from) {
  auto to = std::make_unique<WorldPayData>();
#define COPY(field)                                     \
  static_assert(sizeof to->field == sizeof from.field); \
  std::memcpy(&to->field, &from.field, sizeof to->field)
  COPY(MarketCode);
  COPY(TerminalEnvironmentCode);
  COPY(TerminalType);
  COPY(TerminalCapabilityCode);
  COPY(CardPresentCode);
  COPY(CardholderPresentCode);
  COPY(CardInputCode);
  COPY(TransactionType);
  COPY(TestMode);
  COPY(SwipeOnly);
  COPY(ReaderTimeout);
  COPY(DuplicateCheckDisableFlag);
  COPY(DuplicateOverrideFlag);
  COPY(Contactless);
  COPY(StoreOnly);
  COPY(StoreIfOffline);
  COPY(TicketNumber);
  COPY(TransactionAmount);
  COPY(AccountID);
  COPY(AcceptorID);
  COPY(OriginalAuthorizedAmount);
  COPY(TransactionID);
  COPY(SalesTaxAmount);
  COPY(TipAmount);
  COPY(CashBackAmount);
  COPY(reserved);
  COPY(TerminalID);
  COPY(ReferenceNumber);
  COPY(AccountToken);
  COPY(EMVData);
  COPY(EMVDataKeySerialNumber);
  COPY(EncryptedEMVData);
  COPY(MagneprintData);
  COPY(FilePassword);
  COPY(Memo);
  COPY(ReaderTags);
#undef COPY
  return to;
}

}  // namespace

int executeTransaction(WorldPayData* record, WorldPayCallback callback, int mode) {
  const Gate gate = requestGate(record, callback);
  if (gate.refused()) return gate.code();
  return guarded(kFailed, [&] { return execute(*record, nullptr, callback, Mode{mode}); });
}

int executeTransaction_WorldNet(const WorldNetData* record, WorldPayCallback callback, int mode) {
  const Gate gate = requestGate(record, callback);
  if (gate.refused()) return gate.code();

  return guarded(kFailed, [&] {
    const std::string given{fieldText(record->SerialNumber)};
    serialNumber.store(
        (given.empty() ? readerSerialNumber() : given).substr(0, kLongestSerialNumber));

    std::unique_ptr<WorldPayData> wpData = asWorldPayData(*record);
    WorldPayData& copy = *wpData;
    return execute(copy, std::move(wpData), callback, Mode{mode | GATEWAY_MODE_WORLDNET});
  });
}

int cancelWorldPay(void) { return CardTransaction::cancel(); }

int cancelWorldNet(void) { return CardTransaction::cancel(); }

int wp_getVersion(char* /*version*/) { return kNotOffered.onCurrentReader(); }
