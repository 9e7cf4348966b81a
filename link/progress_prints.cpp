// The console prints that have switches of their own, apart from the log's.

#include <atomic>
#include <cstdarg>

#include "link/poslog.h"
#include "support/console.h"
#include "support/guarded.h"
#include "support/hex.h"

using namespace nvk;

namespace {

std::atomic<bool> enable;
std::atomic<bool> g_log_enable;

constexpr Origin kNoHeading{nullptr};

}  // namespace

// A variadic function cannot hand its arguments on to another, so each is written out.
#define NVK_DEFINE_PRINT(name, isOn)   \
  void name(const char* format, ...) { \
    if (!(isOn)) return;               \
    va_list arguments;                 \
    va_start(arguments, format);       \
    printList(format, arguments);      \
    va_end(arguments);                 \
  }

NVK_DEFINE_PRINT(DoPrintF, enable)
NVK_DEFINE_PRINT(DoPrintF2, enable)
NVK_DEFINE_PRINT(DoPrintF3, enable)
NVK_DEFINE_PRINT(DoPrintF4, enable)
NVK_DEFINE_PRINT(libpos_log, g_log_enable)

void enableLogging(int flag) { enable = flag != 0; }

void enableLog(int flag) { enableLogging(flag); }

void DoPrintF4str(const char* format, const char* text) { DoPrintF(format, textOf(text).data()); }

void DoPrintF4int(const char* format, int number) { DoPrintF(format, number); }

void DoPrintF4hex(const char* format, const uint8_t* data, int length) {
  if (!enable || bytes(data, length).empty()) return;
  guarded([&] { DoPrintF(format, toHex(bytes(data, length)).c_str()); });
}

void DoPrintByteArray(const uint8_t* data, int length) {
  if (enable) logData(bytes(data, length));
}

void libpos_enable_log(int flag) { g_log_enable = flag != 0; }

void libpos_logt(const char* tag, const char* text) {
  NVK_LOG("%s:\t", textOf(tag).data());
  NVK_LOG("%s", textOf(text).data());
}

void libpos_log_byte_array(const uint8_t* data, int length) {
  if (!g_log_enable) return;
  logData(bytes(data, length));
  for (const uint8_t byte : bytes(data, length)) {
    logText(kNoHeading, "%c  ", inRange(byte, ' ', '~') ? byte : '.');
  }
  logText(kNoHeading, "\n");
}
