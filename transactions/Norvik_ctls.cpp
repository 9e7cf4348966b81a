// The configuration of the contactless kernel.

#include "link/gate.h"
#include "link/poslog.h"
#include "norvik/ctls_config.h"
#include "transactions/kernel_commands.h"

using namespace nvk;

namespace {

constexpr ZrgCommand kGetTerminalData{0x03, 0x02};
constexpr ZrgCommand kOnlineAuthResult{0x03, 0x03};
constexpr ZrgCommand kGetGroup{0x03, 0x06};
constexpr ZrgCommand kGetAllGroups{0x03, 0x07};
constexpr ZrgCommand kSetTerminalData{0x04, 0x00};
constexpr ZrgCommand kSetGroup{0x04, 0x03};
constexpr ZrgCommand kRemoveGroup{0x04, 0x05};
constexpr ZrgCommand kResetGroup{0x04, 0x10};

constexpr ReaderSet kShortGroupTagReaders = kZrgReaders - kTz9120 - kVaq2;
constexpr auto kShortGroupTag = "FF E4"_hex;
constexpr size_t kShortGroupItemSize = 4;

constexpr size_t kAidListRoom = 2048;
constexpr size_t kKeyListRoom = 1024;
constexpr Millis kPauseBeforeIndexes = 700ms;
constexpr Millis kOnlineAuthResultWait = 7000ms;

// The checks that most functions open with. Some give the ZRG side's codes on every reader.

Gate idleGate(bool goodArguments) {
  return Gate{}.connected().arguments(goodArguments).noCardRead(kContactlessBusy);
}

Gate zrgCodesGate(bool goodArguments = true) {
  return Gate{}
      .connected(kNotConnected.zrg)
      .arguments(goodArguments, kBadArgument.zrg)
      .noCardRead(kContactlessBusy.zrg);
}

Gate served(const Gate& gate) { return gate.serves(kZrgReaders, kNotSupported); }

Gate usualGate(bool goodArguments) { return served(idleGate(goodArguments).noCamera()); }

int sendUnlessRefused(const Gate& gate, ZrgCommand command, Bytes data) {
  return gate.refused() ? gate.code() : sendKernelCommand(command, data).code;
}

KeyCommands keysOf(const Gate& gate) {
  return keyCommandsOf(gate.readerType(), kContactlessKernel);
}

/// Whether the reply was good but does not fit, which is then logged.
bool overflows(const ZrgReply& reply, OutBuffer out, const char* lengthName) {
  if (!reply.ok() || reply.data().size() <= out.capacity()) return false;
  NVK_LOG("Error %s [%d] resLen [%d]", lengthName, lengthOf(out.room()), lengthOf(reply.data()));
  return true;
}

bool isGroup(int group) { return inRange(group, 0, UINT8_MAX); }

Payload groupItem(const Gate& gate, int group) {
  const Bytes tag = gate.is(kShortGroupTagReaders) ? Bytes{kShortGroupTag} : kGroupTag;
  return Payload{}.tlv(tag, lowByte(group));
}

}  // namespace

int ctls_getVersion(char* /*version*/) { return kNotOffered.onCurrentReader(); }

// ---- Applications

int ctls_setApplicationData(const uint8_t* tlv, int tlvLen) {
  const Gate gate = served(zrgCodesGate().noCamera()).arguments(isKernelData(tlv, tlvLen));
  return sendUnlessRefused(gate, kSetApplication, bytes(tlv, tlvLen));
}

int ctls_retrieveApplicationData(const uint8_t* aid, int aidLen, uint8_t* tlv, int* tlvLen) {
  const OutBuffer out{tlv, tlvLen};
  const Gate gate = usualGate(isAid(aid, aidLen) && out.valid() && out.capacity() <= kShortReply);
  if (gate.refused()) return gate.code();

  Payload selector;
  selector.tlv(kAidTag, bytes(aid, aidLen));
  if (!gate.is(kVaq2)) selector.tlv(kKernelTag, kContactlessKernel);
  return sendKernelCommand(kGetApplication, selector).copyDataTo(out, kZrgHeaderSize + 1);
}

int ctls_retrieveAIDList(uint8_t* list, int* listLen) {
  const OutBuffer out{list, listLen};
  const Gate gate = usualGate(out.valid());
  if (gate.refused()) return gate.code();

  const CollectedData records = sendZrgCollecting(kGetAllApplications);
  const bool usable = records.code == kOk && records.bytes.size() <= out.capacity();
  return usable ? storeAidTexts(records.bytes, AidFilter::kAll, out) : records.copyTo(out);
}

int ctls_removeApplicationData(const uint8_t* aid, int aidLen) {
  const Gate gate = usualGate(isAid(aid, aidLen));
  if (gate.refused()) return gate.code();

  return sendKernelCommand(kRemoveApplication, Payload{}.tlv(kAidTag, bytes(aid, aidLen))).code;
}

int ctls_removeAllApplicationData(void) {
  const Gate gate = served(zrgCodesGate().noCamera());
  if (gate.refused()) return gate.code();

  std::array<uint8_t, kAidListRoom> list;
  int length = lengthOf(list);
  if (const int failure = ctls_retrieveAIDList(list.data(), &length)) return failure;
  return removeListedAids(bytes(list.data(), length), ctls_removeApplicationData);
}

// ---- Terminal data

int ctls_retrieveTerminalData(uint8_t* tlv, int* tlvLen) {
  const OutBuffer out{tlv, tlvLen};
  const Gate gate = usualGate(out.valid());
  if (gate.refused()) return gate.code();

  const ZrgReply reply = sendKernelCommand(kGetTerminalData);
  if (overflows(reply, out, "tlvLen")) return kBufferTooSmall.zrg;
  return reply.copyDataTo(out, kZrgHeaderSize + 1);
}

int ctls_setTerminalData(const uint8_t* tlv, int tlvLen) {
  return sendUnlessRefused(usualGate(isKernelData(tlv, tlvLen, 1)), kSetTerminalData,
                           bytes(tlv, tlvLen));
}

// ---- Keys

int ctls_setCAPK(uint8_t* key, int keyLen) {
  const Gate gate = usualGate(isKernelData(key, keyLen, kKeyIdSize));
  if (gate.refused()) return gate.code();

  return keysOf(gate).store(mutableBytes(key, keyLen));
}

int ctls_retrieveCAPK(const uint8_t* id, int idLen, uint8_t* key, int* keyLen) {
  const OutBuffer out{key, keyLen};
  const Gate gate = usualGate(isKeyId(id, idLen) && out.valid());
  if (gate.refused()) return gate.code();

  const KeyCommands keys = keysOf(gate);
  const ZrgReply reply = keys.send(keys.read, bytes(id, idLen));
  return overflows(reply, out, "keyLen") ? kBufferTooSmall.zrg : reply.copyDataTo(out);
}

int ctls_retrieveCAPKRIDList(uint8_t* rids, int* ridsLen) {
  const OutBuffer out{rids, ridsLen};
  const Gate gate = usualGate(out.valid());
  if (gate.refused()) return gate.code();

  const KeyCommands keys = keysOf(gate);
  const ZrgReply reply = keys.send(keys.list);
  if (!overflows(reply, out, "keyLen")) return reply.copyDataTo(out);
  out.setLength(0);
  return kBufferTooSmall.zrg;
}

int ctls_retrieveCAPKRIDIndexes(const uint8_t* rid, int ridLen, uint8_t* indexes, int* indexesLen) {
  return retrieveKeyIndexes(kContactlessKernel, rid, ridLen, {indexes, indexesLen});
}

int ctls_retrieveCAPKList(uint8_t* ids, int* idsLen) {
  const OutBuffer out{ids, idsLen};
  const Gate gate = served(zrgCodesGate(out.valid()).noCamera());
  if (gate.refused()) return gate.code();

  std::array<uint8_t, kShortReply> rids;
  int ridsLen = lengthOf(rids);
  if (const int failure = ctls_retrieveCAPKRIDList(rids.data(), &ridsLen)) return failure;

  ByteBuffer<kKeyListRoom> list;
  for (Cursor cursor{bytes(rids.data(), ridsLen)}; cursor.remaining() >= kRidSize;) {
    const Bytes rid = cursor.take(kRidSize);
    sleepFor(kPauseBeforeIndexes);
    const PollerHandOff handOff;  // Lets the poller back in also after status 99.
    std::array<uint8_t, kShortReply> indexes;
    int count = lengthOf(indexes);
    const int failure = ctls_retrieveCAPKRIDIndexes(rid.data(), kRidSize, indexes.data(), &count);
    if (failure != kOk) return failure;

    for (const uint8_t index : bytes(indexes.data(), count)) {
      if (!list.append(rid) || !list.append(std::array{index})) return kBufferTooSmall.zrg;
    }
  }
  return out.store(list) ? kOk : kBufferTooSmall.zrg;
}

int ctls_removeCAPK(const uint8_t* id, int idLen) {
  const Gate gate = served(idleGate(isKeyId(id, idLen)));
  if (gate.refused()) return gate.code();

  const KeyCommands keys = keysOf(gate);
  return keys.send(keys.remove, bytes(id, idLen)).code;
}

int ctls_removeAllCAPK(void) {
  const Gate gate = served(zrgCodesGate());
  if (gate.refused()) return gate.code();

  return keysOf(gate)
      .send(gate.is(kTz9120) ? kTz9120RemoveAllKeys : kRemoveAllContactlessKeys)
      .code;
}

// ---- Groups

int ctls_setConfigurationGroup(const uint8_t* tlv, int tlvLen) {
  return sendUnlessRefused(served(zrgCodesGate(isKernelData(tlv, tlvLen, 1))), kSetGroup,
                           bytes(tlv, tlvLen));
}

int ctls_getConfigurationGroup(int group, uint8_t* tlv, int* tlvLen) {
  const OutBuffer out{tlv, tlvLen};
  const Gate gate = served(zrgCodesGate(isGroup(group) && out.capacity() > 0));
  if (gate.refused()) return gate.code();

  const ZrgReply reply = sendKernelCommand(kGetGroup, groupItem(gate, group));
  if (const int failure = reply.codeRequiring(kZrgHeaderSize)) return failure;

  // Callers get four bytes less on every reader: the group item, or else the end of the data.
  const Bytes behindItem = slice(reply.data(), kShortGroupItemSize);
  const Bytes given =
      gate.is(kShortGroupTagReaders) ? behindItem : reply.data().first(behindItem.size());
  return out.store(given) ? kOk : kBufferTooSmall.zrg;
}

int ctls_getAllConfigurationGroups(uint8_t* tlv, int* tlvLen) {
  const OutBuffer out{tlv, tlvLen};
  const Gate gate = served(zrgCodesGate().arguments(out.valid(), kBadArgument.zrg));
  if (gate.refused()) return gate.code();

  return sendZrgCollecting(kGetAllGroups).copyTo(out);
}

int ctls_removeConfigurationGroup(int group) {
  const Gate gate = served(zrgCodesGate(isGroup(group)));
  return sendUnlessRefused(gate, kRemoveGroup, groupItem(gate, group));
}

int ctls_resetConfigurationGroup(int group) {
  const Gate gate = zrgCodesGate(isGroup(group)).serves(kTz9120, kNotSupported);
  return sendUnlessRefused(gate, kResetGroup, groupItem(gate, group));
}

// ---- After an online authorisation

int ctls_displayOnlineAuthResult(int result, const uint8_t* tlv, int tlvLen) {
  constexpr auto kResultBytes = "01 00 02"_hex;
  const Gate gate = Gate{}
                        .connected(kNotConnected.zrg)
                        .noCardRead(kSwipeBusy.zrg)
                        .arguments(inRange(result, 0, lengthOf(kResultBytes) - 1) && tlvLen >= 0,
                                   kBadArgument.zrg);
  if (gate.refused()) return gate.code();

  return sendZrg(kOnlineAuthResult, Payload{}.u8(kResultBytes[result]).bytes(bytes(tlv, tlvLen)),
                 {.timeout = kOnlineAuthResultWait, .capacity = kShortReply})
      .code;
}
