// The exported frame builders and check values.

#include "link/hex_command.h"
#include "link/round_trip.h"

using namespace nvk;

namespace {

void storeZrgFrame(Payload (*build)(ZrgCommand, Bytes), ZrgCommand command, const uint8_t* data,
                   int dataLen, OutBuffer out) {
  if (!isRange(data, dataLen) || !inRange(dataLen, 0, kMostRawZrgBytes)) return;
  static_cast<void>(out.store(build(command, bytes(data, dataLen))));
}

int buildFrame(Payload (*build)(Bytes), Bytes data, size_t most) {
  if (const int refusal = checkCommandSize(data, most)) return refusal;
  const LinkLock lock;
  storeFrame(build(data), most == kMostFirmwareData);
  return kOk;
}

}  // namespace

uint16_t CalculateCRC(const uint8_t* data, int length) { return crc16(bytes(data, length)); }

uint8_t crc_l(const uint8_t* data, int length) { return lowByte(CalculateCRC(data, length)); }

uint8_t crc_h(const uint8_t* data, int length) { return highByte(CalculateCRC(data, length)); }

uint8_t CalculateLRC(const uint8_t* data, int length) { return lrc(bytes(data, length)); }

int getLastNon0_index(const uint8_t* data, int length) {
  return lengthOf(withoutTrailingZeros(bytes(data, length))) - 1;
}

void grsiP1Command(uint8_t cmd, uint8_t sub, uint8_t d1, uint8_t d2, uint8_t* out, int* outLen) {
  static_cast<void>(OutBuffer{out, outLen}.store(zrgProtocol1Frame({cmd, sub}, d1, d2)));
}

void grsiP2Command(uint8_t cmd, uint8_t sub, const uint8_t* data, int dataLen, uint8_t* out,
                   int* outLen) {
  storeZrgFrame(zrgFrame, {cmd, sub}, data, dataLen, {out, outLen});
}

void grsiP3Command(uint8_t cmd, uint8_t sub, const uint8_t* data, int dataLen, uint8_t* out,
                   int* outLen) {
  storeZrgFrame(zrgProtocol3Frame, {cmd, sub}, data, dataLen, {out, outLen});
}

int GetUXAPackge_forStr(const char* hex) {
  return buildFrame(uxaFrame, commandFromHex(hex), kMostUxaData);
}

int GetUXAPackge_forHex(const uint8_t* data, int length) {
  return buildFrame(uxaFrame, bytes(data, length), kMostUxaByteCommand);
}

int GetUXAPackge_forFWStr(const char* hex) {
  return buildFrame(uxaFrame, commandFromHex(hex), kMostFirmwareData);
}

int GetEJKPackge_forStr(const char* hex) {
  return buildFrame(ejkFrame, commandFromHex(hex), kMostEjkData);
}

int CheckAndPeel_UXAPackge(const uint8_t* frame, int frameLen, uint8_t* out, int* outLen) {
  const OutBuffer result{out, outLen};
  const Bytes whole = bytes(frame, frameLen);
  if (!isRange(frame, frameLen) || !result.valid()) return kBadArgument.uxa;
  if (whole.size() <= kUxaOverhead) return kInvalidResponse;
  if (result.capacity() < whole.size() - kUxaOverhead) return kBufferTooSmall.uxa;

  const std::optional<Bytes> data = uxaData(whole);
  return data && result.store(*data) ? kOk : kInvalidResponse;
}

int CheckAndPeel_ZRGPackge_WithCmd(const uint8_t* frame, int frameLen, uint8_t* out, int* outLen) {
  const OutBuffer result{out, outLen};
  const ZrgFrame reply{bytes(frame, frameLen)};
  if (!isRange(frame, frameLen) || !result.valid()) return kBadArgument.zrg;
  if (reply.size() <= kZrgHeaderSize) return kInvalidResponse;

  const size_t wanted = kZrgHeaderSize - ZrgFrame::kCommandOffset + reply.announcedLength();
  if (result.capacity() < wanted) return kBufferTooSmall.zrg;
  const Bytes peeled = slice(reply.bytes(), ZrgFrame::kCommandOffset, wanted);
  return reply.isComplete() && result.store(peeled) ? kOk : kFailed;
}
