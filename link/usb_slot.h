// One open HID device. Only the transport looks inside.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "norvik/protocol.h"
#include "support/bytes.h"
#include "support/clock.h"
#include "support/fair_lock.h"

struct hid_device_;

namespace nvk {

constexpr int kVendorId = 0x0ACD;
constexpr size_t kMostReaders = 32;

using Report = std::array<uint8_t, 64>;

/// How much of a frame a report carries behind its marker.
constexpr size_t kPieceSize = 63;
constexpr size_t kEjkPieceSize = 8;

// Report markers.
constexpr uint8_t kZrgOnlyPiece = 1;
constexpr uint8_t kZrgFirstPiece = 2;
constexpr uint8_t kZrgMiddlePiece = 3;
constexpr uint8_t kZrgLastPiece = 4;
constexpr uint8_t kUxaMoreFollows = 0x80;

/// What the transport functions return for a write that failed and a reply that does not fit.
constexpr int kTransportError = -1;

/// What the ZRG reads return when their time is up.
constexpr int kReadTimedOut = 1;

/// Covers every call into hidapi, which allows no two calls on one handle to overlap. mutex_m
/// cannot: the answer to a display request is written while another thread holds that.
inline FairLock hidLock;

/// A reply timeout that remembers which setting of it is the current one.
class ReadTimeout {
 public:
  using Setting = uint64_t;

  Millis get() const { return Millis{static_cast<uint32_t>(setting_)}; }
  Setting set(Millis timeout);

  /// Sets it only while `expected` is the current setting.
  void replace(Setting expected, Millis timeout);

 private:
  std::atomic<Setting> setting_{0};  // The count of settings, then 32 bits of milliseconds.
};

}  // namespace nvk

struct UsbSlot {
  std::atomic<hid_device_*> handle;  ///< Null while the slot is free. Changes under hidLock.
  nvk::ReadTimeout timeout;
  std::atomic<uint32_t> reportsRead{
      0};  ///< Tells a read that brought a report from one that did not.
  /// What came behind a read's own frame in the same reports and may be the next read's: the next
  /// read of the link takes it first. Touched only by the thread that holds the link.
  std::array<uint8_t, 4160> heldBack{};
  size_t heldBackSize = 0;
};

namespace nvk {

/// Whether a reply can still come: the slot is open and the link is not going down.
bool isUsable(const UsbSlot* slot);

/// One hid_read_timeout(); -1 on a slot that is not open.
int readReport(UsbSlot& slot, Report& report, Millis slice);

/// One hid_write(). The caller holds hidLock, so that the reports of a frame stay together.
int writeReport(UsbSlot& slot, Bytes report);

}  // namespace nvk
