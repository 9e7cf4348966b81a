// The two texts by which the kernel names itself in a transaction.

#include "emv/kernel/uxa_family.h"
#include "norvik/emv_config.h"

using namespace nvk;
using namespace nvk::kernel;

namespace {

constexpr size_t kIdentityLength = 8;
constexpr int kSerialNumberTextSize = 64;
constexpr int kTerminalIdTextSize = 30;

constexpr ReaderSet kWithTerminalId = kTessoly | kTindral | kHalvard;

bool isIdentity(const char* text) { return textOf(text).size() == kIdentityLength; }

/// An answer of at least `leastSize` bytes, from which `textIn` picks the text.
int readText(Bytes command, size_t leastSize, Bytes (*textIn)(Bytes), OutBuffer out) {
  const UxaReply reply = sendUxa(command);
  const int code = reply.acknowledgementRequiring(sizeof kAck + leastSize, Nak::kThreeBytesOrMore);
  if (code != kOk) return code;
  return out.storeText(asText(textIn(reply.data()))) ? kOk : kBufferTooSmall.uxa;
}

int readUxaText(Subject subject, OutBuffer out) {
  const auto whole = [](Bytes answer) { return answer; };
  return readText(uxaCommand(subject, kRead), 1, whole, out);
}

int readHalvardText(Subject subject, OutBuffer out) {
  const auto entry = [](Bytes answer) { return HalvardAnswer{answer}.entries; };
  return readText(halvardCommand(subject, kRead), HalvardAnswer::kHeadSize + 1, entry, out);
}

}  // namespace

int emv_retrieveInterfaceDeviceSerialNumber(char* number) {
  int length = kSerialNumberTextSize;
  return emv_retrieveInterfaceDeviceSerialNumber_Len(number, &length);
}

int emv_retrieveInterfaceDeviceSerialNumber_Len(char* number, int* numberLen) {
  const OutBuffer out{number, numberLen};
  const Gate gate = uxaCodesGate(out.valid());
  if (gate.refused()) return gate.code();

  return readUxaText(kDeviceSerialNumber, out);
}

int emv_setInterfaceDeviceSerialNumber(const char* number) {
  const Gate gate = uxaCodesGate(isIdentity(number));
  if (gate.refused()) return gate.code();

  return sendByteCommand(uxaCommand(kDeviceSerialNumber, kWrite, asBytes(number)))
      .acknowledgement();
}

int emv_retrieveTerminalID(char* id) {
  int length = kTerminalIdTextSize;
  return emv_retrieveTerminalID_Len(id, &length);
}

int emv_retrieveTerminalID_Len(char* id, int* idLen) {
  const OutBuffer out{id, idLen};
  const Gate gate = uxaCodesGate(out.valid());
  if (gate.refused()) return gate.code();

  if (out.capacity() > 0) id[0] = '\0';
  if (gate.is(kEjkReaders)) return cannotProcess();
  if (gate.is(kHalvard)) return readHalvardText(kTerminalId, out);
  if (gate.is(kWithTerminalId)) return readUxaText(kTerminalId, out);
  return out.storeText("") ? kOk : kBufferTooSmall.uxa;
}

int emv_setTerminalID(const char* id) {
  const Gate gate =
      uxaCodesGate(isIdentity(id)).serves(kUxaReaders | kZrgReaders).serves(kWithTerminalId, kOk);
  if (gate.refused()) return gate.code();

  const Bytes text = asBytes(id);
  return sendByteCommand(gate.is(kHalvard) ? halvardCommand(kTerminalId, kWrite, withLength(text))
                                           : uxaCommand(kTerminalId, kWrite, text))
      .acknowledgement();
}
