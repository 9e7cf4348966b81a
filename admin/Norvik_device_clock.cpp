// A reader's clock.

#include "link/command_gates.h"
#include "link/exchange.h"
#include "norvik/admin.h"
#include "support/calendar.h"
#include "support/guarded.h"
#include "support/hex.h"
#include "transactions/tlv/items.h"

using namespace nvk;

namespace {

using DateTime = std::array<uint8_t, NVK_DATE_TIME_SIZE>;

constexpr auto kReadUxaClock = "78 52 01 50"_hex;
constexpr auto kSetTessolyClock = "78 53 01 50 08 06"_hex;
constexpr auto kSetPinPadClock = "78 53 01 50 06"_hex;
constexpr size_t kUxaClockOffset = 5;

/// The rest that a UXA reader is given after its clock was read or set.
constexpr Millis kUxaClockPause = 400ms;

constexpr ZrgCommand kReadTerminalData{0x03, 0x02};
constexpr ZrgCommand kWriteTerminalData{0x04, 0x00};
constexpr auto kDateTag = "9A"_hex;
constexpr auto kTimeTag = "9F 21"_hex;
constexpr size_t kTagValueSize = NVK_DATE_TIME_SIZE / 2;

Gate zrgClockGate(bool goodArguments) {
  return idleZrgReaderGate(goodArguments).excludes(kUxaReaders, kFailed).serves(kZrgReaders);
}

Gate withUxaClock(const Gate& gate) {
  return servingPinPadToo(gate, kTessolyHid | kRkPads, kNotAllowed.zrg);
}

bool holdsDateTime(OutBuffer out) { return out.capacity() >= NVK_DATE_TIME_SIZE; }

int setUxaClock(bool isTessoly) {
  DateTime utc{};
  if (!readHex(formatTime("%y%m%d%H%M%S", utcTime()), utc)) return kFailed;

  const int result = exchangeUxaForAck(isTessoly ? Payload{kSetTessolyClock}.bytes(utc).u8(0)
                                                 : Payload{kSetPinPadClock}.bytes(utc));
  sleepFor(kUxaClockPause);
  return result;
}

}  // namespace

int device_getDateTime_Len(uint8_t* dateTime, int* dateTimeLen) {
  const OutBuffer out{dateTime, dateTimeLen};
  const Gate gate = withUxaClock(uxaCommandGate().arguments(holdsDateTime(out), kBadArgument.uxa));
  if (gate.refused()) return gate.code();

  const UxaReply reply = sendUxa(kReadUxaClock);
  sleepFor(kUxaClockPause);
  if (const int failure = reply.acknowledgement()) return failure;
  const Bytes clock = slice(reply.bytes, kUxaClockOffset);
  return clock.size() == NVK_DATE_TIME_SIZE && out.store(clock) ? kOk : kInvalidResponse;
}

int device_getDateTime(uint8_t* dateTime) {
  int capacity = NVK_DATE_TIME_SIZE;
  return device_getDateTime_Len(dateTime, &capacity);
}

int device_setDateTime(void) {
  const Gate gate = withUxaClock(uxaCommandGate());
  if (gate.refused()) return gate.code();

  return guarded(kFailed, [&] { return setUxaClock(gate.is(kTessolyHid)); });
}

int device_setRTCDateTime(const uint8_t* dateTime, int dateTimeLen) {
  const Bytes clock = bytes(dateTime, dateTimeLen);
  const Gate gate = zrgClockGate(clock.size() == NVK_DATE_TIME_SIZE);
  if (gate.refused()) return gate.code();

  Payload tags;
  tags.tlv(kDateTag, clock.first(kTagValueSize)).tlv(kTimeTag, clock.last(kTagValueSize));
  return sendZrg(kWriteTerminalData, tags).code;
}

int device_getRTCDateTime(uint8_t* dateTime, int* dateTimeLen) {
  const OutBuffer out{dateTime, dateTimeLen};
  const Gate gate = zrgClockGate(holdsDateTime(out));
  if (gate.refused()) return gate.code();

  const ZrgReply reply = sendZrg(kReadTerminalData);
  if (!reply.ok()) return reply.code;
  Payload clock;
  for (const Bytes tag : {Bytes{kDateTag}, Bytes{kTimeTag}}) {
    if (const auto item = findTlv(reply.data(), tag)) {
      clock.bytes(slice(item->value, 0, kTagValueSize));
    }
  }
  return clock.size() == NVK_DATE_TIME_SIZE && out.store(clock) ? kOk : kFailed;
}
