// The client record, and the one road that every request takes.
#pragma once

#include <mqueue.h>

#include <algorithm>
#include <chrono>
#include <span>

#include "PICCD.h"

constexpr mqd_t kNoQueue = -1;

struct PICC_Client {
  char clientQName[kQueueNameSize] = {};
  mqd_t clientQDes = kNoQueue;
  mqd_t daemonQDes = kNoQueue;
  Buffer clientMsg = {};
  bool usesEvents = false;
  /// The reply queue that the client gave up last, and its name: see giveUpReplyQueue().
  char retiredQName[kQueueNameSize] = {};
  mqd_t retiredQDes = kNoQueue;
};
using PICC_ClientClass = PICC_Client;

namespace picc {

/// How a request words its failures in the system log.
enum class Wording {
  kUsual,
  kAlsoErr,        ///< A failed exchange gets a line of the request's own.
  kServiceStatus,  ///< "Service status" for "Service failed".
  kTypeNumber,     ///< A wrong type as a number.
  kNumbers,        ///< A wrong type and a failing status as numbers.
};

/// One request: fill in cmd(), send(), read rsp(). It lives on the stack and allocates nothing.
class Request {
 public:
  Request(PICC_ClientClass* client, PICCD_Command command, Wording wording = Wording::kUsual,
          const char* function = __builtin_FUNCTION());

  PICCD_Cmd& cmd() { return request_.cmd; }

  /// The time that the request gives the daemon, which its answer may take on top of the usual.
  void allowFor(std::chrono::microseconds time) { ownTime_ = time; }

  /// Refuses a null client; else exchange(), and check() when that succeeded.
  Status send();

  Status exchange();
  Status check();

  /// Whether the daemon answered this request, be it with a failure.
  bool wasAnswered() const { return answered_; }
  const PICCD_Rsp& rsp() const { return reply_.rsp; }

  const char* function() const { return function_; }

 private:
  PICC_ClientClass* client_;
  Wording wording_;
  const char* function_;
  bool answered_ = false;
  std::chrono::microseconds ownTime_{};
  PICCD_CmdMsg request_{};
  // A copy: a callback may use the client again before the request has looked at its reply.
  PICCD_RspMsg reply_{};
};

/// Logs the refusal and returns its status.
Status badParameter(const char* what = "NULL", const char* function = __builtin_FUNCTION());

/// The longest that `etus` elementary time units of the RF link last: 128 cycles of the 13.56 MHz
/// carrier each, at its slowest bit rate.
inline std::chrono::microseconds etuTime(UInt32 etus) {
  constexpr int64_t kCyclesPerEtu = 128;
  constexpr int64_t kCarrierKilohertz = 13'560;
  constexpr int64_t kMicrosecondsPerMillisecond = 1'000;
  const int64_t cycles = int64_t{etus} * kCyclesPerEtu * kMicrosecondsPerMillisecond;
  return std::chrono::microseconds{(cycles + kCarrierKilohertz - 1) / kCarrierKilohertz};
}

inline bool hasData(const Buffer* buffer) { return buffer != nullptr && buffer->data != nullptr; }
inline bool hasRoom(const Buffer* buffer) { return hasData(buffer) && buffer->size > 0; }

/// Copies `length` bytes of a reply's field, as far as the field and the room reach. Returns how
/// many.
inline UInt32 copyOut(std::span<const UInt8> field, size_t length, UInt8* out, size_t room) {
  const size_t count = std::min({length, field.size(), room});
  std::copy_n(field.begin(), count, out);
  return static_cast<UInt32>(count);
}

inline void copyOut(std::span<const UInt8> field, size_t length, Buffer& out) {
  out.length = copyOut(field, length, out.data, out.size);
}

/// The clients share one event object, which goes with the last of them.
Status acquireEvents();
void releaseEvents();

}  // namespace picc
