#include "provisioning/firmware/script.h"

#include <algorithm>
#include <charconv>

#include "support/hex.h"
#include "support/text.h"

namespace nvk::firmware {
namespace {

using Kind = ScriptLine::Kind;

constexpr ZrgCommand kLeaveLoader{0xC7, 0x16};

/// A serial script holds bare frames, a USB script the reports that carry them.
enum class Recording { kSerial, kUsb };

/// What follows the keyword and the one character that sets it off.
std::optional<std::string_view> argumentOf(std::string_view keyword, std::string_view line) {
  if (!line.starts_with(keyword)) return std::nullopt;
  return line.substr(std::min(line.size(), keyword.size() + 1));
}

/// The number that the text begins with; 0 when there is none.
Millis leadingTime(std::string_view text) {
  text.remove_prefix(std::min(text.size(), text.find_first_not_of(" \t")));
  int milliseconds = 0;
  std::from_chars(text.data(), text.data() + text.size(), milliseconds);
  return Millis{milliseconds};
}

/// The frame in the hexadecimal digits that the text begins with.
std::vector<uint8_t> leadingFrame(std::string_view text, Recording recording) {
  const size_t digits = std::min(text.size(), text.find_first_not_of("0123456789ABCDEFabcdef"));
  std::vector<uint8_t> frame = *fromHex(text.substr(0, digits - digits % 2));
  if (recording == Recording::kUsb) frame.resize(withoutReportMarkers(frame).size());
  return frame;
}

ScriptLine parseSend(Bytes recorded) {
  // The recorded check value is not needed: the frame is built anew.
  const ZrgFrame frame{recorded};
  Cursor cursor{recorded};
  const Bytes data = cursor.skip(kZrgHeaderSize).take(frame.announcedLength());
  // A frame that no command can carry would fail only once the reader has restarted.
  if (!frame.hasMagic() || !cursor.ok() || data.size() > kMostZrgData) return {Kind::kBroken};

  const ZrgCommand command{frame.command(), frame.status()};
  return {.kind = command == kLeaveLoader && data.empty() ? Kind::kLeave : Kind::kSend,
          .command = command,
          .bytes = {data.begin(), data.end()}};
}

ScriptLine parseLine(std::string_view line, Recording recording) {
  if (line.starts_with("<START:")) return {Kind::kStart};
  if (line.starts_with("END>")) return {Kind::kEnd};
  if (const auto time = argumentOf("TIMEOUT", line)) {
    return {.kind = Kind::kTimeout, .time = leadingTime(*time)};
  }
  if (const auto time = argumentOf("SLEEP", line)) {
    return {.kind = Kind::kSleep, .time = leadingTime(*time)};
  }
  if (const auto frame = argumentOf("WAIT", line)) {
    return {.kind = Kind::kWait, .bytes = leadingFrame(*frame, recording)};
  }
  if (const auto frame = argumentOf("SEND", line)) {
    return parseSend(leadingFrame(*frame, recording));
  }
  return {Kind::kOther};
}

size_t percentOf(size_t offset, size_t length) {
  constexpr size_t kWhole = 100;
  const size_t percent = length < kWhole ? offset * kWhole / length : offset / (length / kWhole);
  return std::min(percent, kWhole);
}

}  // namespace

std::vector<ScriptLine> parseScript(Bytes script) {
  const bool isSerial = contains(Cursor{script}.cString(), "RS232");
  const Recording recording = isSerial ? Recording::kSerial : Recording::kUsb;

  std::vector<ScriptLine> lines;
  for (Cursor cursor{script}; !cursor.atEnd();) {
    const size_t percent = percentOf(cursor.position(), script.size());
    ScriptLine& line = lines.emplace_back(parseLine(cursor.cString(), recording));
    line.number = lines.size();
    line.percent = percent;
  }
  return lines;
}

ScriptLines afterRestart(ScriptLines lines) {
  const auto restart = std::ranges::find(lines, Kind::kSleep, &ScriptLine::kind);
  return restart != lines.end() ? ScriptLines{restart + 1, lines.end()} : lines;
}

bool isPlayable(ScriptLines lines) {
  for (const ScriptLine& line : lines) {
    if (line.kind == Kind::kBroken) return false;
    if (line.kind == Kind::kEnd || line.kind == Kind::kLeave) return true;
  }
  return false;
}

bool restartsAtMostOnce(ScriptLines lines) {
  const auto isEnd = [](const ScriptLine& line) {
    return line.kind == Kind::kEnd || line.kind == Kind::kLeave;
  };
  const auto played = std::ranges::subrange(lines.begin(), std::ranges::find_if(lines, isEnd));
  return std::ranges::count(played, Kind::kSleep, &ScriptLine::kind) <= 1;
}

}  // namespace nvk::firmware
