// What a reader says about itself: its versions, its serial number and its model.

#include "link/command_gates.h"
#include "link/exchange.h"
#include "norvik/admin.h"
#include "norvik/config.h"
#include "support/hex.h"

using namespace nvk;

namespace {

constexpr int kVersionRoom = 128;
constexpr int kNumberRoom = 64;

constexpr auto kUxaVersion = "78 46 01"_hex;
constexpr auto kUxaSerial = "78 46 02"_hex;
constexpr auto kUxaModel = "78 46 20"_hex;
constexpr auto kEjkVersion = "52 22"_hex;
constexpr auto kEjkSerial = "52 4E"_hex;
constexpr auto kHalvardInformation = "76 46 21 0E00 0800 0001020304050607 0200 6400"_hex;
constexpr ZrgCommand kModuleVersion{0x09, 0x03};
constexpr ZrgCommand kFirmwareVersion{0x29, 0x00};
constexpr ZrgCommand kComponentVersion{0x29, 0x0B};
constexpr ZrgCommand kSerialNumber{0x12, 0x01};
constexpr auto kDeviceTree = "01"_hex;

UxaReply askUxa(Bytes query) { return sendUxa(query, {.capacity = kShortReply}); }
UxaReply askEjk(Bytes query) { return sendEjk(query, {.capacity = kShortReply}); }
ZrgReply askZrg(ZrgCommand query, Bytes data = {}) {
  return sendZrg(query, data, {.capacity = kShortReply});
}

/// Hands over the text that `cursor` has read, unless the reply ended before it did.
int copyText(const Cursor& cursor, Bytes text, OutBuffer out, int tooSmall) {
  if (!cursor.ok()) return kInvalidResponse;
  return out.storeText(asText(text)) ? kOk : tooSmall;
}

/// A text behind its length byte, which stands at `offset`.
int copyCountedText(Bytes data, size_t offset, OutBuffer out, int tooSmall) {
  Cursor cursor{data};
  const Bytes text = cursor.take(cursor.skip(offset).u8());
  return copyText(cursor, text, out, tooSmall);
}

/// A Halvard's information is a run of items: a length, one more byte, and that many characters.
struct HalvardItem {
  size_t runOffset;
  int position;
};
constexpr HalvardItem kHalvardGuid{6, 2};
constexpr HalvardItem kHalvardModel{16, 3};
constexpr HalvardItem kHalvardSerial{16, 5};

int readHalvardItem(HalvardItem wanted, OutBuffer out) {
  const UxaReply reply = askUxa(kHalvardInformation);
  if (const int failure = reply.acknowledgement()) return failure;

  Cursor cursor{reply.bytes};
  cursor.skip(wanted.runOffset);
  Bytes text;
  for (int item = 0; item < wanted.position; ++item) {
    const size_t length = cursor.u8();
    text = cursor.skip(1).take(length);
  }
  return copyText(cursor, text, out, kBufferTooSmall.uxa);
}

/// The reply is ACK, STX, the text, ETX and the check byte.
int readEjkVersion(const Gate& gate, OutBuffer out) {
  constexpr size_t kEachEnd = 2;
  const UxaReply reply = askEjk(kEjkVersion);
  if (reply.ok() && !reply.isAck() && gate.is(kEjkReaders)) return kFailed;
  if (const int failure = reply.acknowledgement()) return failure;
  if (reply.size() < 2 * kEachEnd) return kInvalidResponse;

  const Bytes text = slice(reply.bytes, kEachEnd, reply.size() - 2 * kEachEnd);
  return out.storeText(asText(text)) ? kOk : kBufferTooSmall.uxa;
}

int readModuleVersion(OutBuffer out) {
  constexpr size_t kLengthOffset = 2;
  const ZrgReply reply = askZrg(kModuleVersion);
  if (const int failure = reply.codeRequiring(kZrgHeaderSize + kLengthOffset + 1)) return failure;
  return copyCountedText(reply.data(), kLengthOffset, out, kBufferTooSmall.zrg);
}

int readEjkSerial(OutBuffer out) {
  constexpr size_t kLengthOffset = 4;
  const UxaReply reply = askEjk(kEjkSerial);
  if (reply.isNak()) return kFailed;
  if (const int failure = reply.acknowledgement()) return failure;
  return copyCountedText(reply.bytes, kLengthOffset, out, kBufferTooSmall.uxa);
}

int readZrgSerial(OutBuffer out) {
  constexpr size_t kLength = 10;
  const ZrgReply reply = askZrg(kSerialNumber);
  if (const int failure = reply.codeRequiring(kZrgHeaderSize + 1)) return failure;
  if (out.capacity() <= kLength) return kBufferTooSmall.zrg;

  // The field has a fixed width, whatever length the frame announces.
  const Bytes serial = slice(reply.bytes, kZrgHeaderSize, kLength);
  if (serial.size() == kLength) return out.storeText(asText(serial)) ? kOk : kBufferTooSmall.zrg;
  out.setLength(0);
  return kOk;
}

int readModelFromVersion(OutBuffer out) {
  std::array<char, kVersionRoom> buffer{};
  if (const int failure = device_getFirmwareVersion(buffer.data())) return failure;

  const std::string_view version = fieldText(buffer);
  const size_t blank = version.find(' ');
  if (blank == std::string_view::npos) return kFailed;
  return out.storeText(version.substr(0, blank)) ? kOk : kBufferTooSmall.zrg;
}

Gate queryGate(OutBuffer out) {
  return Gate{}.connected().arguments(out.valid()).noCardRead().noCamera().answersInto(out);
}

}  // namespace

int device_getVersion(char* /*version*/) { return kNotOffered.onCurrentReader(); }

int config_getVersion(char* /*version*/) { return kNotOffered.onCurrentReader(); }

int device_getFirmwareVersion_Len(char* version, int* versionLen) {
  const OutBuffer out{version, versionLen};
  const Gate gate = queryGate(out).excludes(kDulvex, kOk);
  if (gate.refused()) return gate.code();

  if (gate.is(kTessolyKb | kEjkReaders)) return readEjkVersion(gate, out);
  if (gate.is(kHalvard)) return readHalvardItem(kHalvardGuid, out);
  if (gate.is(kUxaReaders) || reachesPinPad(gate, kVaq2 | kTz9120)) {
    return askUxa(kUxaVersion).copyTextTo(out);
  }
  if (gate.is(kVaq2 | kTz9120)) return askZrg(kFirmwareVersion).copyTextTo(out, kZrgOverhead);
  return readModuleVersion(out);
}

int device_getFirmwareVersion(char* version) {
  int capacity = kVersionRoom;
  return device_getFirmwareVersion_Len(version, &capacity);
}

int device_getDeviceTreeVersion(char* version, int* versionLen) {
  const OutBuffer out{version, versionLen};
  const Gate gate = queryGate(out)
                        .excludes(kUxaReaders, kNoSuchCommand)
                        .serves(kVaq2, kFailed)
                        .require(!RK9PassThroughModeOn, kNoSuchCommand);
  if (gate.refused()) return gate.code();

  return askZrg(kComponentVersion, kDeviceTree).copyTextTo(out, kZrgOverhead);
}

int config_getSerialNumber_Len(char* serial, int* serialLen) {
  const OutBuffer out{serial, serialLen};
  const Gate gate = queryGate(out).excludes(kDulvex, kOk);
  if (gate.refused()) return gate.code();

  if (gate.is(kHalvard)) return readHalvardItem(kHalvardSerial, out);
  if (gate.is(kEjkReaders)) return readEjkSerial(out);
  if (gate.is(kUxaReaders) || reachesPinPad(gate, kZrgReaders)) {
    return askUxa(kUxaSerial).copyTextTo(out);
  }
  return readZrgSerial(out);
}

int config_getSerialNumber(char* serial) {
  int capacity = kNumberRoom;
  return config_getSerialNumber_Len(serial, &capacity);
}

int config_getModelNumber_Len(char* model, int* modelLen) {
  const OutBuffer out{model, modelLen};
  const Gate gate = uxaCommandGate()
                        .arguments(out.valid(), kBadArgument.uxa)
                        .noCardRead()
                        .noCamera()
                        .serves((kUxaSide - kDulvex) | kVaq2, kNoSuchCommand);
  if (gate.refused()) return gate.code();

  if (gate.is(kHalvard)) return readHalvardItem(kHalvardModel, out);
  if (gate.is(kUxaSide) || reachesPinPad(gate)) return askUxa(kUxaModel).copyTextTo(out);
  return readModelFromVersion(out);
}

int config_getModelNumber(char* model) {
  int capacity = kNumberRoom;
  return config_getModelNumber_Len(model, &capacity);
}
