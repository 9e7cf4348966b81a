#pragma once

#include <ctime>
#include <string>

#include "support/clock.h"

namespace nvk {

std::tm localTime(WallTime time = wallClock());
std::tm utcTime(WallTime time = wallClock());

/// As strftime(), for the numeric fields.
std::string formatTime(const char* format, const std::tm& time)
    __attribute__((format(strftime, 1, 0)));

/// The local time to the millisecond: "2024-05-06 07:08:09:123".
std::string timeStamp(WallTime time = wallClock());

/// Milliseconds since 1970-01-01 UTC.
int64_t epochMillis(WallTime time = wallClock());

}  // namespace nvk
