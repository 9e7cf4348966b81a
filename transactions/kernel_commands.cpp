#include "transactions/kernel_commands.h"

#include "link/gate.h"
#include "norvik/aid_lists.h"

namespace nvk {
namespace {

constexpr size_t kModulusLengthOffset = 32;
constexpr int kShortestRidArgument = 4;
constexpr int kLongestRidArgument = 16;

constexpr KeyCommands kContactKeys{.read = {0x60, 0x08},
                                   .write = {0x60, 0x0A},
                                   .remove = {0x60, 0x09},
                                   .list = {0x60, 0x0B},
                                   .listIndexes = {0xD0, 0x07}};

constexpr KeyCommands kContactlessKeys{.read = {0xD0, 0x01},
                                       .write = {0xD0, 0x03},
                                       .remove = {0xD0, 0x04},
                                       .list = {0xD0, 0x06},
                                       .listIndexes = {0xD0, 0x07}};

constexpr KeyCommands tz9120Keys(Kernel kernel) {
  return {.read = {0xD0, 0x21},
          .write = {0xD0, 0x23},
          .remove = {0xD0, 0x24},
          .list = {0xD0, 0x26},
          .listIndexes = {0xD0, 0x27},
          .kernel = kernel};
}

}  // namespace

int storeDataFrom(size_t offset, const ZrgReply& reply, OutBuffer out, size_t leastSize) {
  if (const int failure = reply.codeRequiring(leastSize)) return failure;
  return out.store(slice(reply.data(), offset)) ? kOk : kBufferTooSmall.zrg;
}

int storeAidTexts(Bytes records, AidFilter filter, OutBuffer out) {
  int length = 0;
  if (!records.empty()) {
    char* const texts = reinterpret_cast<char*>(out.room().data());
    length = lengthOf(out.room());
    const int fits = getAidStringsCheckContact(records.data(), lengthOf(records),
                                               static_cast<int>(filter), texts, &length);
    if (fits == 0) return kBufferTooSmall.zrg;
  }
  out.setLength(length);
  return kOk;
}

int removeListedAids(Bytes texts, int (*remove)(const uint8_t* aid, int aidLen)) {
  for (Cursor cursor{texts}; !cursor.atEnd();) {
    const std::string_view text = cursor.cString();
    Payload aid;
    aid.resize(text.size() / 2);
    if (!readHex(text, aid.room().first(aid.size()))) return kFailed;
    if (const int failure = remove(aid.data(), lengthOf(aid))) return failure;
  }
  return kOk;
}

ZrgReply KeyCommands::send(ZrgCommand command, Bytes data, Millis delay) const {
  return kernel ? sendKernelCommand(command, Payload{}.u8(*kernel).bytes(data), delay)
                : sendKernelCommand(command, data, delay);
}

int KeyCommands::store(MutableBytes record) const {
  const PollerHandOff acrossBothTries;
  const int code = send(write, record).code;
  const bool hasModulusLength = record.size() >= kModulusLengthOffset + 2;
  if (code != ZRG_STATUS_BAD_PARAMETER || kernel || !hasModulusLength) return code;

  std::swap(record[kModulusLengthOffset], record[kModulusLengthOffset + 1]);
  return send(write, record).code;
}

KeyCommands keyCommandsOf(int readerType, Kernel kernel) {
  if (kTz9120.has(readerType)) return tz9120Keys(kernel);
  return kernel == kContactKernel ? kContactKeys : kContactlessKeys;
}

int retrieveKeyIndexes(Kernel kernel, const uint8_t* rid, int ridLen, OutBuffer out) {
  const Gate gate =
      Gate{}
          .connected()
          .arguments(isRange(rid, ridLen, kShortestRidArgument, kLongestRidArgument) && out.valid())
          .noCardRead(kContactlessBusy)
          .noCamera()
          .serves(kZrgReaders, kNotSupported);
  if (gate.refused()) return gate.code();

  const KeyCommands keys = keyCommandsOf(gate.readerType(), kernel);
  return storeDataFrom(kRidSize, keys.send(keys.listIndexes, bytes(rid, ridLen)), out);
}

}  // namespace nvk
