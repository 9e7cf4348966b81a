// The exported exchanges: the functions of link/exchange.h behind C arguments.

#include "link/hex_command.h"
#include "link/round_trip.h"
#include "link/usb_slot.h"

using namespace nvk;

namespace {

/// Hands a reply to the caller, whose capacity the exchange has been told.
int handOver(const auto& reply, OutBuffer out) {
  if (!out.store(reply.bytes)) out.setLength(0);
  return reply.code;
}

int exchangeHex(UxaReply (*exchange)(Bytes, const UxaOptions&), const char* hex, OutBuffer out) {
  if (!out.valid()) return s_husb == nullptr ? kNotConnected.uxa : kBadArgument.uxa;
  return handOver(exchange(commandFromHex(hex), {.capacity = out.capacity()}), out);
}

/// 0, or why a ZRG exchange cannot take these arguments.
int checkZrgArguments(const uint8_t* data, int dataLen, size_t mostData, OutBuffer out) {
  if (s_husb == nullptr) return kFailed;
  if (!inRange(dataLen, 0, static_cast<int64_t>(mostData))) return kFrameTooLong;
  return isRange(data, dataLen) && out.valid() ? kOk : kFailed;
}

int writeAndReadFor(UsbSlot* slot, const uint8_t* frame, int length, OutBuffer out,
                    const RoundTrip& trip) {
  if (!isRange(frame, length)) return kTransportError;
  return writeAndRead(slot, bytes(frame, length), out, trip);
}

}  // namespace

UxaReply nvk::sendByteCommand(const uint8_t* data, int length) {
  UxaReply reply;
  int replyLength = kShortReply;
  reply.code =
      device_SendDataCommand(data, length, nullptr, 0, reply.bytes.room().data(), &replyLength);
  if (reply.ok()) reply.bytes.resize(replyLength);
  return reply;
}

int DoUXACMD_str(const char* hex, uint8_t* out, int* outLen) {
  return exchangeHex(exchangeUxa, hex, {out, outLen});
}

int DoFWCMD_str(const char* hex, uint8_t* out, int* outLen) {
  return exchangeHex(exchangeFirmware, hex, {out, outLen});
}

int DoEJKCMD_str(const char* hex, uint8_t* out, int* outLen) {
  return exchangeHex(exchangeEjk, hex, {out, outLen});
}

int DoZRGCMD_str(uint8_t cmd, uint8_t sub, const uint8_t* data, int dataLen, uint8_t* out,
                 int* outLen, int flags) {
  const OutBuffer result{out, outLen};
  if (const int refusal = checkZrgArguments(data, dataLen, kMostRawZrgBytes, result)) {
    return refusal;
  }
  const ZrgOptions options{.flags = flags, .capacity = result.capacity()};
  return handOver(exchangeZrg({cmd, sub}, bytes(data, dataLen), options), result);
}

int DoZRGP1CMD_str(uint8_t cmd, uint8_t sub, uint8_t d1, uint8_t d2, uint8_t* out, int* outLen,
                   int flags) {
  const OutBuffer result{out, outLen};
  if (const int refusal = checkZrgArguments(nullptr, 0, 0, result)) return refusal;
  const ZrgOptions options{.flags = flags, .capacity = result.capacity()};
  return handOver(exchangeZrgFrame(zrgProtocol1Frame({cmd, sub}, d1, d2), cmd, options), result);
}

int DoZRGP3CMD_str(uint8_t cmd, uint8_t sub, const uint8_t* data, int dataLen, uint8_t* out,
                   int* outLen, int flags) {
  const OutBuffer result{out, outLen};
  if (const int refusal = checkZrgArguments(data, dataLen, kMostZrgData, result)) return refusal;
  const Payload frame = zrgProtocol3Frame({cmd, sub}, bytes(data, dataLen));
  const ZrgOptions options{.flags = flags, .capacity = result.capacity()};
  return handOver(exchangeZrgFrame(frame, cmd, options), result);
}

int DoDirectZRGCMD_str(const char* hex, uint8_t* out, int* outLen) {
  if (s_husb == nullptr) return kNotConnected.zrg;
  const Payload frame = commandFromHex(hex);
  if (frame.empty() || out == nullptr || outLen == nullptr) return kBadArgument.uxa;
  if (frame.size() > kLongestFrame) return kFrameTooLong;
  if (isCameraWaiting()) return kCameraBusy;
  if (!admit(frame)) return kEmvBusy.zrg;

  ReplyBytes reply;
  const RoundTrip trip{
      .form = ReplyForm::kZrg, .flags = commandOfFrame(frame) << 8, .room = kShortReply};
  if (roundTrip(frame, reply, trip) < 0) return kFailed;
  const ZrgFrame read{reply};
  const Bytes measured = read.hasMagic() ? read.announcedBytes() : read.bytes();
  announceReply(measured);
  *outLen = copyCut({out, kShortReply}, measured);
  return kOk;
}

int sendZRGCommand(uint8_t cmd, uint8_t sub, const uint8_t* data, int dataLen, uint8_t* out,
                   int* outLen, int flags, int /*ignored*/, int delayMs, int keep) {
  const OutBuffer result{out, outLen};
  if (const int refusal = checkZrgArguments(data, dataLen, kMostRawZrgBytes, result)) {
    return refusal;
  }
  PollerHandOff handOff{Millis{delayMs}};
  const ZrgOptions options{.flags = flags, .capacity = result.capacity()};
  const int code = handOver(sendZrg({cmd, sub}, bytes(data, dataLen), options), result);
  if (keep != 0 || code == kMoreFrames) handOff.endAfterNextCommand();
  return code;
}

int DoCMD_str_noback(const char* hex) { return exchangeUxaForAck(commandFromHex(hex)); }

int DoCMD_str_back_OKdata(const char* hex, uint8_t* out, int* outLen) {
  const OutBuffer result{out, outLen};
  if (!result.valid()) return kBadArgument.uxa;
  return exchangeUxa(commandFromHex(hex)).copyDataTo(result, Nak::kThreeBytesOrMore);
}

int DoCMD_data_noback(const uint8_t* data, int length) {
  return sendByteCommand(data, length).acknowledgement();
}

int DoCMD_data_back_OKdata(const uint8_t* data, int length, uint8_t* out, int* outLen) {
  const OutBuffer result{out, outLen};
  if (!result.valid()) return kBadArgument.uxa;

  const UxaReply reply = sendByteCommand(data, length);
  if (reply.isAck() && result.capacity() < reply.size()) return kBufferTooSmall.uxa;
  const int code = reply.copyDataTo(result);
  if (reply.hasNakCode(Nak::kThreeBytes)) static_cast<void>(result.store(reply.data()));
  return code;
}

int DoCMD_data_justSend(const uint8_t* data, int length) { return writeUxa(bytes(data, length)); }

int DoCMD_data_justRead(uint8_t* out, int* outLen, int timeoutMs) {
  if (s_husb == nullptr) return kNotConnected.uxa;
  const OutBuffer result{out, outLen};
  if (!result.valid()) return kBadArgument.uxa;

  if (refusesNestedRead()) {
    result.setLength(0);
    return kFailed;
  }
  if (isCameraWaiting()) {
    result.setLength(0);
    return kCameraBusy;
  }

  const int capacity = *outLen;
  const LinkLock lock;
  const int count = readsZrgReports() ? ReadZRGUsb(s_husb, out, outLen, timeoutMs, kDeliverNotices)
                                      : ReadUXAUsb(s_husb, out, outLen, timeoutMs);
  NVK_LOG("data received:%d.\n", count);
  const bool failed = count < 0 || *outLen > capacity;
  if (count <= kReadTimedOut) result.setLength(0);
  return failed ? kFailed : kOk;
}

int DoUXACmdUsb(UsbSlot* slot, const uint8_t* frame, int length, uint8_t* out, int* outLen) {
  return writeAndReadFor(slot, frame, length, {out, outLen}, {ReplyForm::kUxa});
}

int DoEJKCmdUsb(UsbSlot* slot, const uint8_t* frame, int length, uint8_t* out, int* outLen) {
  return writeAndReadFor(slot, frame, length, {out, outLen}, {ReplyForm::kEjk});
}

int DoFWCmdUXAUsb(UsbSlot* slot, const uint8_t* frame, int length, uint8_t* out, int* outLen) {
  return writeAndReadFor(slot, frame, length, {out, outLen}, {ReplyForm::kFirmware});
}

int DoZRGCmdUsb(UsbSlot* slot, const uint8_t* frame, int length, uint8_t* out, int* outLen,
                int flags) {
  return writeAndReadFor(slot, frame, length, {out, outLen}, {ReplyForm::kZrg, flags});
}
