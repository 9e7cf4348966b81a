#include "norvik/utils.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "link/codes.h"
#include "link/poslog.h"
#include "support/amount.h"
#include "support/calendar.h"
#include "support/guarded.h"
#include "support/hex.h"
#include "support/out_buffer.h"
#include "support/settings.h"
#include "support/shared.h"

using namespace nvk;

namespace {

using CoreDumpName = std::array<char, 100>;
Shared<CoreDumpName> coreDumpFileName{CoreDumpName{"coreDump.txt"}};

/// The first `count` characters of a text that need not end after them, nor reach that far.
std::string_view head(const char* text, size_t count) { return {text, strnlen(text, count)}; }

int storePacked(std::optional<uint64_t> number, uint8_t* out) {
  const auto packed = number ? packDecimal(*number) : std::nullopt;
  if (out == nullptr || !packed) return kBadArgument.uxa;
  std::ranges::copy(*packed, out);
  return kOk;
}

}  // namespace

const char* SDK_Version(void) { return "1.0.35.038"; }

int NVK_setSetting(const char* name, const char* value) {
  return guarded(kFailed, [&] {
    const auto stored = value != nullptr ? std::optional<std::string>{value} : std::nullopt;
    return storeSetting(textOf(name), stored) ? kOk : kBadArgument.uxa;
  });
}

int convertHexStringToBytes(const char* text, uint8_t* out, int count) {
  if (text == nullptr || out == nullptr || count < 0) return kBadArgument.uxa;
  const MutableBytes result = mutableBytes(out, count);
  return readHex(head(text, 2 * result.size()), result) ? kOk : kBadArgument.uxa;
}

int convertBytesToHexString(const uint8_t* data, int count, char* text, int* textLen) {
  const OutBuffer out{text, textLen};
  const size_t digits = 2 * bytes(data, count).size();
  if (digits == 0 || out.capacity() <= digits) return kBadArgument.uxa;
  writeHex(bytes(data, count), text);
  text[digits] = '\0';
  out.setLength(digits);
  return kOk;
}

int convertBytesToHexStr(const uint8_t* data, int count, char* text, int* textLen) {
  return convertBytesToHexString(data, count, text, textLen);
}

int CheckCMD(const char* text) { return !textOf(text).empty() && isHex(text); }

int str2byte(const char* text, uint8_t* out, int capacity) {
  if (text == nullptr || !isRange(out, capacity)) return -1;
  const std::string_view digits = text;
  if (digits.size() == 1) return isHex(digits) && hexTouc(text, out, capacity) == 1 ? 1 : -1;

  const int count = lengthOf(digits) / 2;
  return count <= capacity && readHex(digits, mutableBytes(out, count)) ? count : -1;
}

int hexTouc(const char* text, uint8_t* out, int capacity) {
  constexpr std::string_view kSeparators = " \n";
  const MutableBytes room = mutableBytes(out, capacity);
  size_t count = 0;
  for (std::string_view rest = textOf(text); !rest.empty();) {
    const std::string_view token = rest.substr(0, rest.find_first_of(kSeparators));
    rest.remove_prefix(std::min(token.size() + 1, rest.size()));
    if (token.empty()) continue;
    if (token.size() > 2 || !isHex(token) || count == room.size()) return 0;
    room[count++] = lowByte(h2c(token.data(), lengthOf(token)));
  }
  return static_cast<int>(count);
}

uint32_t h2c(const char* text, int count) { return static_cast<uint32_t>(h2ui(text, count)); }

int64_t h2ui(const char* text, int count) {
  if (text == nullptr || count < 0) return -1;
  const std::string_view digits = head(text, count);
  if (lengthOf(digits) < count || !isHex(digits)) return -1;

  uint64_t value = 0;
  for (const char digit : digits) value = value << 4 | hexDigitValue(digit);
  return static_cast<int64_t>(value);
}

int char2num(char digit) { return hexDigitValue(digit); }

char num2char(int value) {
  constexpr int kFirstLetter = 0xA;
  const int64_t zero = inRange(value, 0, kFirstLetter - 1) ? '0' : 'A' - kFirstLetter;
  return static_cast<char>(zero + value);
}

void RemoveSpace(char* text) {
  if (text != nullptr) *std::remove(text, text + std::strlen(text), ' ') = '\0';
}

void convertNumberToASCII(uint32_t value, char* out, int* length) {
  if (out == nullptr || length == nullptr) return;
  constexpr int kMostDigits = std::numeric_limits<uint32_t>::digits10 + 1;
  char* end = std::to_chars(out, out + kMostDigits, value).ptr;
  *end++ = '\0';
  *length = static_cast<int>(end - out);
}

int convertDecimalHex(uint32_t value, uint8_t* out) { return storePacked(value, out); }

int convertDoubleToBytes(int exponent, uint8_t* out, double amount) {
  constexpr int kDecimalsKept = 6;
  constexpr int kLargestExponent = 11;  // The digit before the point counts, even a zero.
  if (exponent > kLargestExponent) return kBadArgument.uxa;
  return storePacked(minorUnits(amount, exponent, kDecimalsKept), out);
}

void mssleep(int milliseconds) { sleepFor(Millis{milliseconds}); }

int64_t GetTime_current(void) { return epochMillis(); }

tm* getCurrentTime(void) {
  thread_local std::tm time;
  time = utcTime();
  NVK_LOG("TIME:%s\n", formatTime("%y%m%d%H%M%S", time).c_str());
  return &time;
}

int IsUbuntu(void) { return 0; }

int setCoreDumpLogFile(const char* name, int /*length*/) {
  // An empty name would lose every dump.
  if (name == nullptr || name[0] == '\0') return kBadArgument.uxa;
  coreDumpFileName.with([&](CoreDumpName& stored) { copyCut(stored, name); });
  return kOk;
}

int getCoreDumpLogFile(char* dest, int capacity) {
  const CoreDumpName name = coreDumpFileName.load();
  if (dest == nullptr) return kBadArgument.uxa;
  if (capacity < lengthOf(name)) return kBufferTooSmall.zrg;
  copyCut({dest, name.size()}, fieldText(name));
  return kOk;
}
