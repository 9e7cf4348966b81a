#include "support/calendar.h"

#include <array>

namespace nvk {

std::tm localTime(WallTime time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm fields{};
  localtime_r(&seconds, &fields);
  return fields;
}

std::tm utcTime(WallTime time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm fields{};
  gmtime_r(&seconds, &fields);
  return fields;
}

std::string formatTime(const char* format, const std::tm& time) {
  std::array<char, 128> text;
  return {text.data(), std::strftime(text.data(), text.size(), format, &time)};
}

std::string timeStamp(WallTime time) {
  constexpr int kPerSecond = 1000;
  const std::string padded = std::to_string(kPerSecond + epochMillis(time) % kPerSecond);
  return formatTime("%Y-%m-%d %H:%M:%S:", localTime(time)) + padded.substr(1);
}

int64_t epochMillis(WallTime time) { return time.time_since_epoch() / 1ms; }

}  // namespace nvk
