// Commands of the application's own.

#include "link/exchange.h"
#include "link/gate.h"
#include "link/round_trip.h"

using namespace nvk;

namespace {

constexpr int kLongestArgument = 4096;
constexpr size_t kLongestEjkPart = 255;

bool isData(const uint8_t* data, int length) {
  return isRange(data, length) && length <= kLongestArgument;
}

Gate byteCommandGate(const uint8_t* cmd, int cmdLen, const uint8_t* data, int dataLen,
                     OutBuffer out) {
  return Gate{}
      .connected()
      .arguments(isRange(cmd, cmdLen, 0, kLongestArgument) && isData(data, dataLen) && out.valid())
      .noCardRead()
      .noCamera();
}

Gate tz9120CommandGate(const uint8_t* data, int dataLen, OutBuffer out, int timeoutMs,
                       int noResponse) {
  return Gate{}
      .connected(kNotConnected.zrg)
      .serves(kTz9120, kNoSuchCommand)
      .arguments(out.valid() && isData(data, dataLen) && timeoutMs >= 0 &&
                 inRange(noResponse, 0, 1))
      .noCardRead()
      .noCamera();
}

ZrgOptions tz9120Options(int timeoutMs) {
  return {.timeout = timeoutMs > 0 ? std::optional{Millis{timeoutMs}} : std::nullopt,
          .capacity = kShortReply};
}

int discardReply(OutBuffer out) {
  out.setLength(0);
  return kOk;
}

/// A TZ9120 answers some commands as a UXA reader would, without the frame.
int copyAckStyleReply(Bytes reply, OutBuffer out) {
  Cursor cursor{reply};
  const bool refused = cursor.u8() == kNak;
  if (!out.store(cursor.rest())) return kBufferTooSmall.zrg;
  if (!refused) return kOk;
  // The padding took a low byte of 00 with it, and a refusal must not read as success.
  const int code = byteAt(reply, 1) << 8 | byteAt(reply, 2);
  return code != 0 ? code : kFailed;
}

}  // namespace

int device_SendDataCommandVAQ(int cmd, int sub, const uint8_t* data, int dataLen, uint8_t* out,
                              int* outLen) {
  const OutBuffer result{out, outLen};
  const Gate gate = Gate{}
                        .connected(kNotConnected.zrg)
                        .arguments(result.valid() && isData(data, dataLen), kBadArgument.zrg)
                        .noCardRead(kSwipeBusy.zrg)
                        .noCamera()
                        .excludes(kUxaReaders, kFailed);
  if (gate.refused()) return gate.code();

  return sendZrgCollecting({lowByte(cmd), lowByte(sub)}, bytes(data, dataLen)).copyTo(result);
}

int device_SendDataCommand(const uint8_t* cmd, int cmdLen, const uint8_t* data, int dataLen,
                           uint8_t* out, int* outLen) {
  const OutBuffer result{out, outLen};
  const Gate gate = byteCommandGate(cmd, cmdLen, data, dataLen, result);
  if (gate.refused()) return gate.code();
  if (gate.is(kDulvex)) return discardReply(result);

  if (gate.is(kUxaSide) || RK9PassThroughModeOn) {
    const UxaReply reply = sendUxaByteCommand(bytes(cmd, cmdLen), result.capacity());
    if (!reply.ok()) return reply.code;
    return result.store(reply.bytes) ? kOk : kBufferTooSmall.uxa;
  }

  if (cmdLen != sizeof(ZrgCommand)) return kNoSuchCommand;
  return sendZrg({cmd[0], cmd[1]}, bytes(data, dataLen)).copyDataTo(result, kZrgHeaderSize + 1);
}

int device_SendDataCommandEJK(const uint8_t* cmd, int cmdLen, const uint8_t* data, int dataLen,
                              uint8_t* out, int* outLen) {
  const OutBuffer result{out, outLen};
  const Gate gate =
      byteCommandGate(cmd, cmdLen, data, dataLen, result)
          .serves(kEjkReaders)
          .require(inRange(std::max(cmdLen, dataLen), 0, kLongestEjkPart), kBufferTooSmall);
  if (gate.refused()) return gate.code();

  const UxaReply reply =
      sendEjk(Payload{bytes(cmd, cmdLen)}.u8(dataLen).bytes(bytes(data, dataLen)),
              {.capacity = result.capacity()});
  if (!result.store(reply.bytes) || !reply.ok()) return reply.code;
  return reply.isAck() ? kOk : kFailed;
}

int device_sendRiziDuviandP2_ext(int cmd, int sub, const uint8_t* data, int dataLen, uint8_t* out,
                                 int* outLen, int timeoutMs, int noResponse) {
  const OutBuffer result{out, outLen};
  const Gate gate = tz9120CommandGate(data, dataLen, result, timeoutMs, noResponse);
  if (gate.refused()) return gate.code();

  const PollerHandOff handOff;  // Lets the poller back in also after status 99.
  const ZrgReply reply =
      sendZrg({lowByte(cmd), lowByte(sub)}, bytes(data, dataLen), tz9120Options(timeoutMs));
  return noResponse != 0 ? discardReply(result) : reply.copyDataTo(result, kZrgHeaderSize + 1);
}

int device_sendRiziDuviandP3_ext(int cmd, int sub, const uint8_t* data, int dataLen, uint8_t* out,
                                 int* outLen, int timeoutMs, int noResponse) {
  const OutBuffer result{out, outLen};
  const Gate gate = tz9120CommandGate(data, dataLen, result, timeoutMs, noResponse);
  if (gate.refused()) return gate.code();

  const PollerHandOff handOff;
  ZrgOptions options = tz9120Options(timeoutMs);
  options.takesAckOrNak = true;
  const ZrgReply reply = exchangeZrg({lowByte(cmd), lowByte(sub)}, bytes(data, dataLen), options);
  if (noResponse != 0) return discardReply(result);

  const uint8_t first = byteAt(reply.bytes, 0);
  if (first == kAck || first == kNak) return copyAckStyleReply(reply.bytes, result);
  if (const int failure = reply.codeRequiring(kZrgHeaderSize + 1)) return failure;
  return reply.status() != kOk ? readerError(reply.status()) : reply.copyDataTo(result);
}
