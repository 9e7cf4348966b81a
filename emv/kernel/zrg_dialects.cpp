// The kernel of the ZRG readers, and of the TZ9120, which keeps older commands for most of it.

#include "emv/kernel/dialect.h"
#include "norvik/emv_config.h"

namespace nvk::kernel {
namespace {

constexpr ZrgCommand kGetVersion{0x29, 0x06};
constexpr ZrgCommand kGetKernelCheckValue{0x29, 0x08};
constexpr ZrgCommand kGetConfigurationCheckValue{0x29, 0x09};
constexpr ZrgCommand kGetContactApplication{0x60, 0x01};
constexpr ZrgCommand kRemoveContactApplication{0x60, 0x02};
constexpr ZrgCommand kSetContactApplication{0x60, 0x03};
constexpr ZrgCommand kGetTerminalData{0x60, 0x04};
constexpr ZrgCommand kRemoveTerminalData{0x60, 0x05};
constexpr ZrgCommand kSetTerminalData{0x60, 0x06};
constexpr ZrgCommand kGetAidList{0x60, 0x07};
constexpr ZrgCommand kGetCrl{0x60, 0x0C};
constexpr ZrgCommand kRemoveCrl{0x60, 0x0D};
constexpr ZrgCommand kSetCrl{0x60, 0x0E};

constexpr ZrgCommand kTz9120AddCrl{0x84, 0x04};
constexpr ZrgCommand kTz9120RemoveCrl{0x84, 0x05};
constexpr ZrgCommand kTz9120ClearCrl{0x84, 0x06};
constexpr ZrgCommand kTz9120GetCrl{0x84, 0x07};
constexpr auto kTz9120CrlRange = "30 00 00 00"_hex;
constexpr uint8_t kTz9120ContactGroup = 8;
constexpr Millis kTz9120RemovalDelay = 150ms;

constexpr size_t kWithStatus = ZrgFrame::kStatusOffset + 1;
constexpr size_t kWithData = kZrgHeaderSize + 1;

int write(ZrgCommand command, Bytes payload) {
  if (payload.size() > kLongestCommand) return kBufferTooSmall.zrg;
  return sendKernelCommand(command, payload).code;
}

int readCrlBy(ZrgCommand command, Bytes data, OutBuffer out) {
  return sendZrg(command, data, {.capacity = kLongestCrlReply}).copyDataTo(out);
}

/// Reads one of the kernel's lists and hands it to `removeEach`.
int removeListed(int (*retrieve)(uint8_t*, int*), int (*removeEach)(Bytes)) {
  std::array<uint8_t, kShortReply> list;
  int length = lengthOf(list);
  if (const int failure = retrieve(list.data(), &length)) return failure;
  return removeEach(bytes(list.data(), length));
}

int removeCountedAids(Bytes list) {
  Cursor cursor{list};
  for (int left = cursor.le16(); left > 0; --left) {
    const Bytes aid = cursor.take(cursor.le16());
    if (!cursor.ok()) return kFailed;
    if (const int failure = emv_removeApplicationData(aid.data(), lengthOf(aid))) return failure;
  }
  return kOk;
}

int removeKeys(Bytes ids) {
  for (Cursor cursor{ids}; cursor.remaining() >= kKeyIdSize;) {
    if (const int failure = emv_removeCAPK(cursor.take(kKeyIdSize).data(), kKeyIdSize)) {
      return failure;
    }
  }
  return kOk;
}

KeyCommands contactKeys() { return keyCommandsOf(device_getCurrentDeviceType(), kContactKernel); }

class ZrgDialect : public Dialect {
 public:
  int readVersion(OutBuffer out) const override {
    return sendKernelCommand(kGetVersion).copyTextTo(out, kWithData);
  }

  int readCheckValue(CheckValue which, OutBuffer out) const override {
    const bool ofKernel = which == CheckValue::kKernel;
    return sendKernelCommand(ofKernel ? kGetKernelCheckValue : kGetConfigurationCheckValue)
        .copyDataTo(out, kWithData);
  }

  int readApplication(Bytes aid, OutBuffer out) const override {
    return storeDataFrom(kCountSize, sendKernelCommand(kGetContactApplication, aid), out);
  }

  int writeApplication(Bytes aid, Bytes tlv) const override {
    return write(kSetContactApplication, withLength(aid).le16(lowByte(itemCount(tlv))).bytes(tlv));
  }

  int removeApplication(Bytes aid) const override { return write(kRemoveContactApplication, aid); }

  int removeAllApplications() const override {
    return removeListed(emv_retrieveAIDList, removeCountedAids);
  }

  int listApplications(OutBuffer out) const override {
    return sendKernelCommand(kGetAidList).copyDataTo(out, kWithStatus);
  }

  int readTerminalData(OutBuffer out) const override {
    return storeDataFrom(kCountSize, sendKernelCommand(kGetTerminalData), out, kWithStatus);
  }

  int writeTerminalData(Bytes tlv) const override {
    return write(kSetTerminalData, withCount(tlv));
  }

  int removeTerminalData() const override { return sendKernelCommand(kRemoveTerminalData).code; }

  int readKey(Bytes id, OutBuffer out) const override {
    const KeyCommands keys = contactKeys();
    return keys.send(keys.read, id).copyDataTo(out, kWithStatus);
  }

  int writeKey(MutableBytes record) const override { return contactKeys().store(record); }

  int removeKey(Bytes id) const override {
    const KeyCommands keys = contactKeys();
    return keys.send(keys.remove, id).code;
  }

  int removeAllKeys() const override { return removeListed(emv_retrieveCAPKList, removeKeys); }

  int listKeys(OutBuffer out) const override {
    const KeyCommands keys = contactKeys();
    return keys.send(keys.list).copyDataTo(out);
  }

  int readCrl(OutBuffer out) const override { return readCrlBy(kGetCrl, {}, out); }

  int addToCrl(Bytes entries) const override {
    // For a VAQ2 reader the caller's entries end in two bytes that do not count.
    const size_t uncounted = currentReaderIs(kVaq2) ? 2 : 0;
    if (entries.size() < uncounted) return kBadArgument.zrg;
    return write(kSetCrl, Payload{}.le16(entries.size() - uncounted).bytes(entries));
  }

  int removeFromCrl(Bytes entries) const override {
    return sendKernelCommand(kRemoveCrl, entries).code;
  }

  int clearCrl() const override { return sendKernelCommand(kRemoveCrl).code; }
};

class Tz9120Dialect final : public ZrgDialect {
 public:
  int readApplication(Bytes aid, OutBuffer out) const override {
    return sendKernelCommand(kGetApplication, selector(aid)).copyDataTo(out);
  }

  int writeApplication(Bytes aid, Bytes tlv) const override {
    return write(kSetApplication,
                 Payload{}.tlv(kGroupTag, kTz9120ContactGroup).tlv(kAidTag, aid).bytes(tlv));
  }

  int removeApplication(Bytes aid) const override {
    return write(kRemoveApplication, selector(aid));
  }

  int removeAllApplications() const override {
    return removeListed(emv_retrieveAIDList, [](Bytes texts) {
      return removeListedAids(texts, emv_removeApplicationData);
    });
  }

  int listApplications(OutBuffer out) const override {
    const ZrgReply reply = sendKernelCommand(kGetAllApplications);
    return reply.ok() ? storeAidTexts(reply.data(), AidFilter::kContactOnly, out) : reply.code;
  }

  int writeTerminalData(Bytes data) const override {
    Cursor cursor{data};
    const uint8_t first = cursor.u8();
    if (cursor.atEnd()) return kBadArgument.zrg;
    return write(kSetTerminalData, Payload{}.u8(first).bytes(withCount(cursor.rest())));
  }

  int readKey(Bytes id, OutBuffer out) const override {
    const KeyCommands keys = contactKeys();
    return keys.send(keys.read, id).copyDataTo(out);
  }

  int removeKey(Bytes id) const override {
    const KeyCommands keys = contactKeys();
    return keys.send(keys.remove, id, kTz9120RemovalDelay).code;
  }

  int removeAllKeys() const override { return contactKeys().send(kTz9120RemoveAllKeys).code; }

  int readCrl(OutBuffer out) const override {
    return readCrlBy(kTz9120GetCrl, kTz9120CrlRange, out);
  }

  int addToCrl(Bytes entries) const override {
    return sendKernelCommand(kTz9120AddCrl, entries).code;
  }

  int removeFromCrl(Bytes entries) const override {
    return sendKernelCommand(kTz9120RemoveCrl, entries, kTz9120RemovalDelay).code;
  }

  int clearCrl() const override {
    return sendKernelCommand(kTz9120ClearCrl, {}, kTz9120RemovalDelay).code;
  }

 private:
  static Payload selector(Bytes aid) {
    return Payload{}.tlv(kAidTag, aid).tlv(kKernelTag, kContactKernel);
  }
};

constexpr ZrgDialect kZrgDialect;
constexpr Tz9120Dialect kTz9120Dialect;

}  // namespace

const Dialect& zrgDialect() { return kZrgDialect; }
const Dialect& tz9120Dialect() { return kTz9120Dialect; }

}  // namespace nvk::kernel
