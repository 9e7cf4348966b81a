// The exception list and the logs, which only the TZ9120 keeps.

#include "link/gate.h"
#include "norvik/emv_config.h"
#include "transactions/kernel_commands.h"

using namespace nvk;

namespace {

constexpr ZrgCommand kGetLogStatus{0x84, 0x00};
constexpr ZrgCommand kClearLog{0x84, 0x01};
constexpr ZrgCommand kGetLog{0x84, 0x02};
constexpr ZrgCommand kGetCrlStatus{0x84, 0x03};
constexpr ZrgCommand kGetExceptionLogStatus{0x84, 0x08};
constexpr ZrgCommand kAddException{0x84, 0x09};
constexpr ZrgCommand kRemoveException{0x84, 0x0A};
constexpr ZrgCommand kClearExceptions{0x84, 0x0B};
constexpr ZrgCommand kGetExceptions{0x84, 0x0C};

constexpr auto kExceptionRange = "30 00 00 00"_hex;
constexpr auto kLogRange = "01 80"_hex;

constexpr size_t kListHeadSize = 12;
constexpr size_t kHeadValueOffset = 4;
constexpr size_t kShortestExceptionReply = 37;

Gate tz9120Gate(bool goodArguments) {
  return Gate{}.connected().arguments(goodArguments).noCardRead().serves(kTz9120);
}

int carryOut(ZrgCommand command, Bytes entry = {}, bool goodArguments = true) {
  const Gate gate = tz9120Gate(goodArguments);
  return gate.refused() ? gate.code() : sendKernelCommand(command, entry).code;
}

int readStatus(ZrgCommand command, OutBuffer out) {
  const Gate gate = tz9120Gate(out.valid());
  return gate.refused() ? gate.code() : sendKernelCommand(command).copyDataTo(out);
}

}  // namespace

int emv_retrieveCRLStatus(uint8_t* status, int* statusLen) {
  return readStatus(kGetCrlStatus, {status, statusLen});
}

int emv_retrieveExceptionList(uint8_t* list, int* listLen) {
  const OutBuffer out{list, listLen};
  const Gate gate = tz9120Gate(out.valid());
  if (gate.refused()) return gate.code();

  return storeDataFrom(kListHeadSize, sendKernelCommand(kGetExceptions, kExceptionRange), out,
                       kShortestExceptionReply);
}

int emv_setException(const uint8_t* entry, int entryLen) {
  return carryOut(kAddException, bytes(entry, entryLen), isKernelData(entry, entryLen));
}

int emv_removeException(const uint8_t* entry, int entryLen) {
  return carryOut(kRemoveException, bytes(entry, entryLen), isKernelData(entry, entryLen));
}

int emv_removeAllExceptions(void) { return carryOut(kClearExceptions); }

int emv_retrieveExceptionLogStatus(uint8_t* status, int* statusLen) {
  return readStatus(kGetExceptionLogStatus, {status, statusLen});
}

int emv_retrieveTransactionLog(uint8_t* log, int* logLen, uint32_t* headValue) {
  const OutBuffer out{log, logLen};
  const Gate gate = tz9120Gate(out.valid() && headValue != nullptr);
  if (gate.refused()) return gate.code();

  const ZrgReply reply = sendKernelCommand(kGetLog, kLogRange);
  if (const int failure = storeDataFrom(kListHeadSize, reply, out)) return failure;
  *headValue = Cursor{reply.data()}.skip(kHeadValueOffset).be32();
  return kOk;
}

int emv_retrieveTransactionLogStatus(uint8_t* status, int* statusLen) {
  return readStatus(kGetLogStatus, {status, statusLen});
}

int emv_removeTransactionLog(void) { return carryOut(kClearLog); }
