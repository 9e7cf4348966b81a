// The camera of the TZ7190.

#include <cstring>

#include "link/callbacks.h"
#include "link/command_gates.h"
#include "link/exchange.h"
#include "link/poslog.h"
#include "norvik/camera.h"
#include "support/hex.h"
#include "support/worker.h"

using namespace nvk;

namespace {

constexpr uint8_t kCameraCommand = 0x61;
constexpr ZrgCommand kStopScan{0x61, 0x42};
constexpr ZrgCommand kStopPhoto{0x61, 0x44};
constexpr ZrgCommand kParameter{0x61, 0x46};

struct CameraFunction {
  ZrgCommand command;
  const char* name;
};
constexpr CameraFunction kScan{{0x61, 0x41}, "deviceQRCodeScan"};
constexpr CameraFunction kPhoto{{0x61, 0x43}, "deviceTakePhoto"};

/// The reader's own timeout, which is also the shortest that it takes.
constexpr int kUsualSeconds = 30;
constexpr int kMostSeconds = 65'536;

/// How much longer than the reader the host waits.
constexpr Millis kWaitMargin = 2000ms;
constexpr Millis kReadSlice = 200ms;
constexpr Millis kReadPause = 30ms;

/// Time for the camera thread to get off the link before a stop is sent.
constexpr Millis kStopDelay = 150ms;
constexpr Millis kLastFrameWait = 1000ms;
constexpr Millis kStopWaitStep = 50ms;

constexpr auto kParameterRequest = "0000 0002"_hex;
constexpr auto kParameterReply = "0002"_hex;
enum ParameterKind : uint8_t { kQuery = 0, kWithValue = 1, kWithoutValue = 2 };

Flag isStopping;

/// A stop found that the reader had already given up.
std::atomic<bool> scanTimeout;

/// What a scan or a photo holds from its start until its callback has returned.
struct CameraRun {
  Millis wait;
  LinkWatch link = {};
  FlagScope busy{isCMRBusy};
  FlagScope listening{startCameraFunction};
  PollerHandOff handOff{};
};

/// Brings no bytes when the wait ended in any other way.
Received awaitResult(const CameraRun& run) {
  for (const Deadline deadline{run.wait}; !deadline.passed(); sleepFor(kReadPause)) {
    // Only a frame of the camera's command is its result: a notice or a card is no part of it.
    Received result = readZrgFrame(kReadSlice, kCameraCommand << 8 | kDropNotices);
    if (!result.bytes.empty() || result.outcome == Received::Outcome::kTooLong) return result;
    if (cancelCameraFunction || run.link.isLost()) break;
  }
  return {};
}

CameraEvent eventAfterStop() {
  while (isStopping) sleepFor(kStopWaitStep);
  return scanTimeout.exchange(false) ? CAMERA_EVENT_TIMEOUT : CAMERA_EVENT_CANCELLED;
}

CameraEvent decodeResult(const Received& result, CameraData& record) {
  const ZrgFrame frame = result.frame();
  if (result.outcome == Received::Outcome::kTooLong) return CAMERA_EVENT_FAILED;
  if (frame.size() == 0 || frame.status() == ZRG_STATUS_TIMEOUT) return CAMERA_EVENT_TIMEOUT;

  const bool cameWhole =
      result.outcome == Received::Outcome::kFrame && frame.hasMagic() && frame.isComplete();
  const bool succeeded = frame.status() == kOk || frame.status() == kMoreFrames;
  if (!cameWhole || !succeeded || frame.data().size() > sizeof record.data) {
    return CAMERA_EVENT_FAILED;
  }
  record.dataLen = copyCut(record.data, frame.data());
  return CAMERA_EVENT_DATA;
}

void threadProc_Camera(CameraRun& run) {
  NVK_LOG("Start Carema Function...\n");
  const Received result = awaitResult(run);
  run.listening.end();
  if (run.link.isLost()) return;

  CameraData record{};
  const CameraEvent event =
      cancelCameraFunction.exchange(false) ? eventAfterStop() : decodeResult(result, record);
  s_pCMR_f(event, &record);
}

Gate cameraGate() { return Gate{}.connected().require(isTZ7190, kNotSupported); }

int startCamera(const CameraFunction& function, int seconds, Bytes request) {
  const Gate gate = cameraGate().noAutoPoll().noPinEntry().noCardRead().noCamera().arguments(
      inRange(seconds, 0, kMostSeconds));
  if (gate.refused()) return gate.code();

  cancelCameraFunction = false;
  DoPrintF("Executing %s SDK\r\n", function.name);
  CameraRun run{Seconds{std::max(seconds, kUsualSeconds)} + kWaitMargin};
  const int status =
      sendZrg(function.command, request, {.capacity = kShortReply, .ofTheCamera = true}).code;
  if (status != kOk && status != kMoreFrames) return status;

  const int error = startWorker([run = std::move(run)]() mutable { threadProc_Camera(run); });
  if (error == 0) return status;
  NVK_LOG("create thread, %s\n", std::strerror(error));
  return kFailed;
}

/// Empty for the timeout that the reader has anyway.
Payload timeoutField(int seconds) {
  return seconds > kUsualSeconds ? Payload{}.be16(seconds) : Payload{};
}

int startScan(int seconds, Bytes window) {
  const Payload timeout = timeoutField(seconds);
  return startCamera(
      kScan, seconds,
      Payload{}.be16(timeout.size()).bytes(timeout).be16(window.size()).bytes(window));
}

/// A reader that has given up sends its timeout, which reads as the stop's reply, and only then
/// refuses the stop.
int statusAfterLastFrame(int stopStatus) {
  const Received last = readZrgFrame(kLastFrameWait, kDropNotices);
  scanTimeout = stopStatus == ZRG_STATUS_TIMEOUT && last.frame().status() == ZRG_STATUS_NOT_ALLOWED;
  return scanTimeout ? ZRG_STATUS_NOT_ALLOWED : stopStatus;
}

int stopCamera(ZrgCommand command) {
  const Gate gate = cameraGate().outsideRead();
  if (gate.refused()) return gate.code();

  const bool wasRunning{startCameraFunction};
  const FlagScope stopping{isStopping};
  scanTimeout = false;
  cancelCameraFunction = true;
  const PollerHandOff handOff{kStopDelay};

  const ZrgReply reply = exchangeZrg(command, {}, {.capacity = kShortReply, .ofTheCamera = true});
  const int status = wasRunning ? statusAfterLastFrame(reply.status()) : reply.status();
  if (!reply.ok() || !reply.frame().hasStatus()) return reply.code;
  if (status != kOk) return readerError(status);
  cancelCameraFunction = false;
  return kOk;
}

}  // namespace

void device_registerCameraCallBk(CameraCallback callback) { s_pCMR_f.set(callback); }

int device_startQRCodeScan(int timeout) { return startScan(timeout, {}); }

int device_startQRCodeScanWithDisplayWindowInfo(int timeout, int x, int y, int width, int height) {
  return startScan(timeout, Payload{}.be16(x).be16(y).be16(width).be16(height));
}

int device_startTakingPhoto(int timeout) {
  return startCamera(kPhoto, timeout, timeoutField(timeout));
}

int device_stopQRCodeScan(void) { return stopCamera(kStopScan); }

int device_stopTakingPhoto(void) { return stopCamera(kStopPhoto); }

int device_getCameraParameters(uint8_t* mode, uint8_t* value) {
  const Gate gate = zrgCommandGate(kVaq2).arguments(mode != nullptr && value != nullptr);
  if (gate.refused()) return gate.code();

  const ZrgReply reply = sendZrg(kParameter, Payload{kParameterRequest}.u8(kQuery).u8(0));
  if (!reply.ok()) return reply.code;
  Cursor cursor{reply.data()};
  if (!cursor.consume(kParameterReply)) return kFailed;
  const uint8_t kind = cursor.u8();
  const uint8_t setting = cursor.u8();
  if (!cursor.ok() || (kind != kWithValue && kind != kWithoutValue)) return kFailed;

  *mode = kind == kWithValue ? 0 : 1;
  *value = kind == kWithValue ? setting : 0;
  return kOk;
}

int device_setCameraParameters(uint8_t mode, uint8_t value) {
  Payload request{kParameterRequest};
  request.u8(mode == 0 ? kWithValue : kWithoutValue).u8(mode == 0 ? value : 0);
  return sendThrough(zrgCommandGate(kVaq2).arguments(isSwitch(mode)), kParameter, request);
}
