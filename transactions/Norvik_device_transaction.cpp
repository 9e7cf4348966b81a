// Unified transactions: one call that takes whatever card is presented.

#include <cmath>

#include "link/gate.h"
#include "norvik/ctls.h"
#include "norvik/icc.h"
#include "norvik/transaction.h"
#include "transactions/card_read/unified_thread.h"
#include "transactions/transaction_state.h"

using namespace nvk;

namespace {

constexpr ReaderSet kUnifiedReaders = kTz2140 | kTz9120 | kVaq2;

constexpr ZrgCommand kFirmwareVersion{0x29, 0x00};
constexpr size_t kLongestVersion = 128;

constexpr int kLargestExponent = 9;
constexpr int kMostAmountDigits = 14;

constexpr int kBadRequest = kBadArgument.zrg;

std::atomic<int> transactionExponent{2};

/// The caller's arguments. An activation has no sale of its own: that is among its tags.
struct Start {
  const char* operation;
  std::string_view vaq2Version;  ///< In the version text of a TZ2140 that acts as a VAQ2 reader.
  bool hasSale;
  double amount = 0;
  double amtOther = 0;
  int type = 0;
  int timeout;
  const uint8_t* tags;
  int tagsLen;
  int exponent = transactionExponent;
};

int startEmv(const Start& start, int flag) {
  if (!start.hasSale) {
    return emv_activateTransaction(start.timeout, start.tags, start.tagsLen, flag);
  }
  return emv_startTransaction(start.amount, start.amtOther, start.exponent, start.type | flag,
                              start.timeout, start.tags, start.tagsLen, 0);
}

bool firmwareVersionHas(std::string_view part) {
  std::array<uint8_t, kLongestVersion> version{};
  int length = lengthOf(version);
  return device_SendDataCommandVAQ(kFirmwareVersion.command, kFirmwareVersion.sub, nullptr, 0,
                                   version.data(), &length) == kOk &&
         fieldText(asText(version)).find(part) != std::string_view::npos;
}

std::optional<PackedAmount> packAmount(double amount, int exponent, uint64_t least) {
  const std::optional<uint64_t> units = minorUnits(amount, exponent, exponent);
  return units && *units >= least ? packDecimal(*units) : std::nullopt;
}

int startCardWait(const Start& start, const Gate& opening) {
  const double amountLimit = std::pow(10, kMostAmountDigits - start.exponent);
  const Gate gate =
      opening.noAutoPoll()
          .noPassThrough()
          .arguments(areAmountsBelow(amountLimit, start.amount, start.amtOther))
          .arguments(isRange(start.tags, start.tagsLen) && start.tagsLen <= kMostStartTagBytes)
          .arguments(inRange(start.timeout, 0, longestStartTimeout(opening.readerType())));
  if (gate.refused()) return gate.code();
  const Bytes tags = bytes(start.tags, start.tagsLen);
  if (countItems(tags) > kMostStartItems) return kBadRequest;

  StartRequest request{gate.readerType(), start.timeout, Tz9120Interfaces::kAll};
  request.addItems(tags);
  // As in the EMV start, so that a tap is charged what an inserted card would be.
  const int places = exponentIn(tags, start.exponent);
  const Sale sale{packAmount(start.amount, places, 1), packAmount(start.amtOther, places, 0),
                  start.type};
  if (start.hasSale && !request.addMissing(sale, tags)) return kBadRequest;

  return startRead(
      start.operation,
      [read = CardRead{request, kCtlsCancel}, type = gate.readerType(),
       exponent = start.exponent]() mutable { threadProc_Read_Device(read, type, exponent); });
}

int startUnified(const Start& start) {
  const Gate gate = Gate{}
                        .connected(kNotConnected.zrg)
                        .serves(kUnifiedReaders, kNoSuchCommand)
                        .noPinEntry()
                        .noCardRead(kContactlessBusy)
                        .noCardWait(kContactlessBusy)
                        .noCamera()
                        .arguments(inRange(start.type, 0, UINT8_MAX));
  if (gate.refused()) return gate.code();

  // Too many tags are not copied. Their length is kept, so that no later start goes without them.
  emv_setTransactionParameters(start.amount, start.amtOther, start.type, start.timeout,
                               start.tagsLen <= kMostStartTagBytes ? start.tags : nullptr,
                               start.tagsLen);
  const bool actsAsVaq2 = gate.is(kTz2140) && firmwareVersionHas(start.vaq2Version);
  vaq2transaction = actsAsVaq2;
  if (actsAsVaq2 || gate.is(kVaq2)) {
    return inRange(start.timeout, 0, UINT8_MAX) ? startEmv(start, kUnifiedStartFlag) : kBadRequest;
  }

  if (gate.is(kTz2140)) {
    uint8_t slot = 0;
    if (const int failure = icc_getICCReaderStatus(&slot)) return failure;
    if ((slot & kCardSeatedBit) != 0) return startEmv(start, 0);
  }
  return startCardWait(start, gate);
}

}  // namespace

int device_startTransaction(double amount, double amtOther, int type, int timeout,
                            const uint8_t* tags, int tagsLen) {
  const Start start{.operation = "device_startTransaction",
                    .vaq2Version = "v1.10",
                    .hasSale = true,
                    .amount = amount,
                    .amtOther = amtOther,
                    .type = type,
                    .timeout = timeout,
                    .tags = tags,
                    .tagsLen = tagsLen};
  return currentReaderIs(kUxaChipReaders) ? startEmv(start, 0) : startUnified(start);
}

int device_activateTransaction(int timeout, const uint8_t* tags, int tagsLen) {
  return startUnified({.operation = "device_activateTransaction",
                       .vaq2Version = "1.10",
                       .hasSale = false,
                       .timeout = timeout,
                       .tags = tags,
                       .tagsLen = tagsLen});
}

int device_cancelTransaction(void) {
  if (currentReaderIs(kUxaChipReaders)) return emv_cancelTransaction();
  const Gate gate = Gate{}
                        .connected(kNotConnected.zrg)
                        .serves(kUnifiedReaders, kNoSuchCommand)
                        .outsideRead(kZrgReaders);
  if (gate.refused()) return gate.code();
  if (gate.is(kVaq2)) return emv_cancelTransaction();

  if (isCancelCmd) return kEmvBusy.zrg;
  FlagScope cancelling{isCancelCmd};
  FlagScope passesEmvGate{s_cmd_flag};
  s_stopThread.lower();
  return cancelCardWait(kOk, {&passesEmvGate, &cancelling});
}

int device_cancelTransactionSilent(int mode) {
  return cancelInMode(mode, device_cancelTransaction);
}

int device_setCancelTransactionMode(int mode) {
  if (!inRange(mode, 0, 1)) return 0;
  cancelMode = mode == 1;
  return 1;
}

void device_setTransactionExponent(int exponent) {
  if (inRange(exponent, 0, kLargestExponent)) transactionExponent = exponent;
}
