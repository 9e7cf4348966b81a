// The results of norvik/results.h as the library's own code uses them.
#pragma once

#include "link/reader_set.h"
#include "norvik/results.h"

namespace nvk {

constexpr int kOk = SDK_RESULT_OK;
constexpr int kInvalidResponse = SDK_RESULT_INVALID_RESPONSE;
constexpr int kNoSuchCommand = SDK_RESULT_INVALID_RESPONSE;
constexpr int kFailed = SDK_RESULT_FAILED;
constexpr int kFrameTooLong = ZRG_STATUS_BUFFER_OVERFLOW;
constexpr int kMoreFrames = ZRG_STATUS_MORE_FRAMES;
constexpr int kCameraBusy = ZRG_STATUS_CAMERA_BUSY;

/// A reader's status byte as the EMV and firmware operations report it.
constexpr int wrappedStatus(int status) { return ZRG_STATUS_WRAPPED + status; }

/// The two codes of one condition. A plain code converts to a pair that is the same on both sides.
struct CodePair {
  constexpr CodePair(int uxaSide, int zrgSide) : uxa(uxaSide), zrg(zrgSide) {}
  constexpr CodePair(int both) : CodePair(both, both) {}

  constexpr int on(int readerType) const { return kUxaSide.has(readerType) ? uxa : zrg; }
  int onCurrentReader() const { return on(device_getCurrentDeviceType()); }

  int uxa;
  int zrg;
};

constexpr CodePair kNotConnected{SDK_RESULT_NOT_CONNECTED, ZRG_STATUS_NOT_CONNECTED};
constexpr CodePair kBadArgument{SDK_RESULT_BAD_ARGUMENT, ZRG_STATUS_BAD_PARAMETER};
constexpr CodePair kSwipeBusy{SDK_RESULT_MSR_BUSY, ZRG_STATUS_MSR_BUSY};
constexpr CodePair kPinBusy{SDK_RESULT_PIN_BUSY, ZRG_STATUS_PIN_BUSY};
constexpr CodePair kContactlessBusy{SDK_RESULT_CTLS_BUSY, ZRG_STATUS_CTLS_BUSY};
constexpr CodePair kEmvBusy{SDK_RESULT_EMV_BUSY, ZRG_STATUS_EMV_BUSY};
constexpr CodePair kNotAllowed{SDK_RESULT_NOT_ALLOWED, ZRG_STATUS_NOT_ALLOWED};
constexpr CodePair kNotSupported{SDK_RESULT_NOT_SUPPORTED, ZRG_STATUS_UNKNOWN_COMMAND};
constexpr CodePair kBufferTooSmall{SDK_RESULT_BUFFER_TOO_SMALL, ZRG_STATUS_BUFFER_TOO_SMALL};

/// What the version queries of the families answer, and the display operations of a PIN pad.
constexpr CodePair kNotOffered{SDK_RESULT_NOT_SUPPORTED, ZRG_STATUS_NOT_ALLOWED};

}  // namespace nvk
