// A reader's clock.

#include "admin/gates.h"
#include "link/exchange.h"
#include "norvik/admin.h"
#include "support/calendar.h"
#include "support/guarded.h"
#include "support/hex.h"

using namespace nvk;

namespace {

using DateTime = std::array<uint8_t, NVK_DATE_TIME_SIZE>;

constexpr auto kReadUxaClock = "78 52 01 50"_hex;
constexpr auto kSetTessolyClock = "78 53 01 50 08 06"_hex;
constexpr auto kSetPinPadClock = "78 53 01 50 06"_hex;
constexpr size_t kUxaClockOffset = 5;

/// The rest that a UXA reader is given after its clock was read or set.
constexpr Millis kUxaClockPause = 400ms;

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
