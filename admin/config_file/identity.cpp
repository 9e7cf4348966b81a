#include "admin/config_file/identity.h"

#include "support/console.h"
#include "transactions/kernel_commands.h"

namespace nvk::config {
namespace {

constexpr ZrgCommand kGetSerialNumber{0x12, 0x01};
constexpr ZrgCommand kGetKernelVersion{0x29, 0x07};

constexpr size_t kSerialNumberSize = 10;
constexpr size_t kVersionSize = 9;
constexpr size_t kVersionSearchStart = 4;

constexpr auto kIdentityItemHead = "DF ED 22 14"_hex;
constexpr auto kSerialItemHead = "9F 1E 08"_hex;
constexpr size_t kSerialItemCharacters = 8;

/// Whether a reply has `size` bytes of data. A failed exchange is not reported.
bool brings(const ZrgReply& reply, size_t size, const char* ifNoFrame, const char* ifTooFew) {
  if (!reply.ok()) return false;
  if (reply.data().size() >= size) return true;
  print("%s", reply.size() < kZrgHeaderSize ? ifNoFrame : ifTooFew);
  return false;
}

/// Writes over what is there, and beyond the end.
void place(Data& tlv, size_t offset, Bytes item) {
  tlv.resize(std::max(tlv.size(), offset + item.size()));
  copyCut(MutableBytes{tlv}.subspan(offset), item);
}

}  // namespace

Identity readIdentity() {
  Identity identity{};
  const ZrgReply serial = sendKernelCommand(kGetSerialNumber);
  if (!brings(serial, kSerialNumberSize, "Get serial number failed 4\n",
              "Get serial number failed 3\n")) {
    return identity;
  }
  copyCut(identity, serial.data().first(kSerialNumberSize));
  identity[kSerialNumberSize] = '-';

  const ZrgReply version = sendKernelCommand(kGetKernelVersion);
  if (brings(version, kVersionSize, "Get EMV kernel version failed 2\n",
             "Get EMV kernel version failed 1\n")) {
    const size_t start = asText(version.data()).find('V', kVersionSearchStart);
    copyCut(MutableBytes{identity}.last(kVersionSize), slice(version.data(), start));
  }
  return identity;
}

Data withIdentity(Data tlv, IdentityItems items, const Identity& identity) {
  if (items.dfed22) place(tlv, tlv.size(), Payload{kIdentityItemHead}.bytes(identity));
  if (items.serialNumber) {
    const Bytes characters = Bytes{identity}.first(kSerialNumberSize).last(kSerialItemCharacters);
    const auto offset = std::ranges::search(tlv, kSerialItemHead).begin() - tlv.begin();
    place(tlv, offset, Payload{kSerialItemHead}.bytes(characters));
  }
  return tlv;
}

}  // namespace nvk::config
