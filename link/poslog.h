// The library's own use of the log. While logging is off each of these costs one load.
#pragma once

#include <atomic>

#include "norvik/logging.h"
#include "support/bytes.h"

namespace nvk {

/// The enabled levels; none while logging is off.
inline std::atomic<uint8_t> enabledLogLevels;

inline bool isLogged(int level) {
  return (enabledLogLevels.load(std::memory_order_relaxed) & level) != 0;
}

/// Where a record comes from. As a default argument it names the caller.
struct Origin {
  constexpr Origin(const char* sourceFile = __builtin_FILE(), int sourceLine = __builtin_LINE(),
                   const char* caller = __builtin_FUNCTION())
      : file(sourceFile), line(sourceLine), function(caller) {}

  const char* file;  ///< Null for a record without a heading.
  int line;
  const char* function;
};

void logText(Origin origin, const char* format, ...) NVK_PRINTF(2, 3);

/// A message, as printf. The arguments are evaluated only when it is logged.
#define NVK_LOG(...) \
  (::nvk::isLogged(NVK_LOG_TEXT) ? ::nvk::logText({}, __VA_ARGS__) : static_cast<void>(0))

void logData(Bytes data, Origin origin = {});
void logFrameSent(Bytes frame, Origin origin = {});
/// A frame that may carry a PIN block or a keyed card number is logged by its header alone.
void logFrameRead(Bytes frame, Origin origin = {});
/// The same rule, for a frame that a drain logs with the data rather than with the frames.
void logFrameAsData(Bytes frame, Origin origin = {});

}  // namespace nvk
