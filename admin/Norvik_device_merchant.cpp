// The merchant records of ZRG readers.

#include "link/command_gates.h"
#include "link/exchange.h"
#include "norvik/admin.h"
#include "norvik/sha256.h"

using namespace nvk;

namespace {

constexpr ZrgCommand kReadMerchant{0x03, 0x11};
constexpr ZrgCommand kWriteMerchant{0x04, 0x11};

constexpr int kLastIndex = 6;
constexpr size_t kDigestSize = 32;
constexpr size_t kLongestUrl = 64;

Gate merchantGate(int index, bool goodArguments) {
  return zrgCommandGate()
      .arguments(inRange(index, 1, kLastIndex) && goodArguments, kBadArgument.zrg)
      .noCardRead(kSwipeBusy.zrg)
      .noCamera()
      .excludes(kUxaReaders, kFailed)
      .serves(kZrgReaders);
}

}  // namespace

int device_setMerchantRecord(int index, int enabled, const char* merchantId, const char* url) {
  const std::string_view address = textOf(url);
  const Gate gate = merchantGate(index, !textOf(merchantId).empty())
                        .arguments(url == nullptr || inRange(address.size(), 1, kLongestUrl),
                                   wrappedStatus(ZRG_STATUS_BAD_PARAMETER));
  if (gate.refused()) return gate.code();

  std::array<uint8_t, kDigestSize> digest;
  getHashSha256(merchantId, digest.data());
  Payload record;
  record.u8(index).u8(enabled != 0).bytes(digest);
  record.u8(address.size()).text(address).zeros(kLongestUrl - address.size());
  return sendZrg(kWriteMerchant, record).code;
}

int device_getMerchantRecord_Len(int index, uint8_t* record, int* recordLen) {
  const OutBuffer out{record, recordLen};
  const Gate gate = merchantGate(index, out.valid());
  if (gate.refused()) return gate.code();

  const ZrgReply reply = sendZrg(kReadMerchant, Payload{}.u8(index));
  if (const int failure = reply.codeRequiring(kZrgHeaderSize + 1)) return failure;
  std::array<uint8_t, NVK_MERCHANT_RECORD_SIZE> padded{};
  copyCut(padded, reply.data());
  return out.store(padded) ? kOk : kBufferTooSmall.zrg;
}

int device_getMerchantRecord(int index, uint8_t* record) {
  int capacity = NVK_MERCHANT_RECORD_SIZE;
  return device_getMerchantRecord_Len(index, record, &capacity);
}
