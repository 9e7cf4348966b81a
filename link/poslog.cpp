#include "link/poslog.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstring>
#include <string>

#include "link/flags.h"
#include "link/frames.h"
#include "support/calendar.h"
#include "support/console.h"
#include "support/file.h"
#include "support/guarded.h"
#include "support/hex.h"
#include "support/shared.h"

namespace nvk {
namespace {

constexpr int kModeText = 0;
constexpr int kModeData = 1;
constexpr int kModeSent = 0;

/// Outlives NVK_DisableLogging, after which NVKLog still goes by it.
std::atomic<uint8_t> logLevel;

/// Null while dumps go to standard output.
Shared<File> logfp;

std::string heading(Origin origin) {
  if (origin.file == nullptr) return {};
  const std::string_view path = origin.file;
  return std::string{path.substr(path.rfind('/') + 1)} + " -> " +
         std::string{textOf(origin.function)} + " (" + std::to_string(origin.line) + "):\n";
}

std::string record(int level, std::string_view text, Origin origin) {
  switch (level) {
    case NVK_LOG_FRAMES: return timeStamp() + ' ' + heading(origin) + std::string{text} + '\n';
    case NVK_LOG_TEXT: return heading(origin) + std::string{text} + '\n';
    case NVK_LOG_TRACE:
      return timeStamp() + (text == "FUNCTION_ENTERED" ? ": Entered " : ": Exited ") +
             std::string{textOf(origin.function)} + "()\n";
    default: return {};
  }
}

void writeRecord(int level, std::string_view text, Origin origin) {
  const std::string whole = record(level, text, origin);
  logfp.with([&](const File& file) {
    // Logging never reports a failure.
    static_cast<void>(writeAll(file ? file.get() : stdout, asBytes(whole)));
  });
}

void dump(int level, const char* label, const char* kind, Bytes data, Origin origin) {
  if (!isLogged(level)) return;
  guarded([&] {
    std::string text{textOf(label)};
    text += kind + (' ' + std::to_string(data.size())) + " bytes: { ";
    for (const uint8_t& byte : data) text += toHex({&byte, 1}) + ' ';
    writeRecord(level, text + '}', origin);
  });
}

void printMessage(Origin origin, const char* format, va_list arguments) NVK_PRINTF(2, 0);
void printMessage(Origin origin, const char* format, va_list arguments) {
  if (!isLogged(NVK_LOG_TEXT)) return;
  guarded([&] { print("%s", heading(origin).c_str()); });
  printList(format, arguments);
}

/// The commands of a ZRG reader's PIN pad, whose replies may carry a PIN block or a keyed card
/// number (62 for the prompts, 83 for the online PIN and the keyed card), whichever call sent them.
constexpr std::array kPinPadCommands{uint8_t{0x62}, uint8_t{0x83}};

/// Whether a frame read may carry what the cardholder keyed. During an entry or its cancel any
/// frame may: a UXA pad's answer names no command.
bool mayCarryPin(Bytes frame) {
  if (isPINBusy || cancelPINEntry) return true;
  return std::ranges::find(kPinPadCommands, commandOfFrame(frame)) != kPinPadCommands.end();
}

/// What the log may show of a frame read.
Bytes loggablePart(Bytes frame) { return mayCarryPin(frame) ? frameHead(frame) : frame; }

File createLogFile() {
  return createPrivateFile(formatTime("NVK_Log_%Y_%m_%d_%H_%M_%S.txt", localTime()).c_str());
}

}  // namespace

void logText(Origin origin, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  printMessage(origin, format, arguments);
  va_end(arguments);
}

void logData(Bytes data, Origin origin) { dump(NVK_LOG_TEXT, "", "Data", data, origin); }
void logFrameSent(Bytes frame, Origin origin) { dump(NVK_LOG_FRAMES, "", " Send", frame, origin); }
void logFrameRead(Bytes frame, Origin origin) {
  if (!isLogged(NVK_LOG_FRAMES)) return;
  dump(NVK_LOG_FRAMES, "", " Read", loggablePart(frame), origin);
}
void logFrameAsData(Bytes frame, Origin origin) {
  if (!isLogged(NVK_LOG_TEXT)) return;
  dump(NVK_LOG_TEXT, "", "Data", loggablePart(frame), origin);
}

}  // namespace nvk

using namespace nvk;

void NVK_EnableLogging(int level, int outputType) {
  guarded([&] { logfp.store(outputType == NVK_LOG_TO_FILE ? createLogFile() : nullptr); });
  logLevel = lowByte(level);
  enabledLogLevels = lowByte(level);
}

void NVK_DisableLogging(void) {
  enabledLogLevels = 0;
  logfp.store(nullptr);
}

void NVK_LOG_MESSAGE(int level, const char* format, int dataLen, const uint8_t* data, int mode,
                     const char* file, int line, const char* function, ...) {
  const Origin origin{file, line, function};
  if (level == NVK_LOG_FRAMES) {
    dump(level, format, mode == kModeSent ? " Send" : " Read", bytes(data, dataLen), origin);
  } else if (level == NVK_LOG_TEXT && mode == kModeData) {
    logData(bytes(data, dataLen), origin);
  } else if (level == NVK_LOG_TEXT && mode == kModeText) {
    va_list arguments;
    va_start(arguments, function);
    printMessage(origin, format, arguments);
    va_end(arguments);
  }
}

void NVKLog(int level, const char* text, const char* file, int line, const char* function) {
  if ((logLevel & level) == 0) return;
  guarded([&] { writeRecord(level, textOf(text), {file, line, function}); });
}

void logBytes(const uint8_t* data, int length) { logData(bytes(data, length)); }

char* getSymbolFromAddress(const void* address, char* out) {
  Dl_info symbol{};
  if (out == nullptr || dladdr(address, &symbol) == 0 || symbol.dli_sname == nullptr) {
    return nullptr;
  }
  return std::strcpy(out, symbol.dli_sname);
}
