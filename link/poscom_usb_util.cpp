// The HID layer and the table of open devices.

#include <hidapi.h>

#include <climits>
#include <cstring>
#include <mutex>

#include "link/flags.h"
#include "link/poslog.h"
#include "link/scopes.h"
#include "link/usb_slot.h"

namespace nvk {
namespace {

std::array<UsbSlot, kMostReaders> list;

ReadTimeout::Setting following(ReadTimeout::Setting current, Millis timeout) {
  return ((current >> 32) + 1) << 32 | std::clamp<Millis::rep>(timeout.count(), 0, INT_MAX);
}

/// hidapi lists a device once for each of its usages.
bool isListedEarlier(const hid_device_info* first, const hid_device_info& device) {
  for (const hid_device_info* other = first; other != &device; other = other->next) {
    if (device.path != nullptr && textOf(other->path) == device.path) return true;
  }
  return false;
}

}  // namespace

ReadTimeout::Setting ReadTimeout::set(Millis timeout) {
  Setting current = setting_;
  while (!setting_.compare_exchange_weak(current, following(current, timeout))) {
  }
  return following(current, timeout);
}

void ReadTimeout::replace(Setting expected, Millis timeout) {
  setting_.compare_exchange_strong(expected, following(expected, timeout));
}

bool isUsable(const UsbSlot* slot) {
  return slot != nullptr && slot->handle != nullptr && !isLinkGoingDown();
}

int readReport(UsbSlot& slot, Report& report, Millis slice) {
  report = {};
  const std::lock_guard lock{hidLock};
  if (slot.handle == nullptr) return kTransportError;
  // hidapi takes a negative time to mean for ever.
  const auto wait = static_cast<int>(std::max(slice, 0ms).count());
  const int count = hid_read_timeout(slot.handle, report.data(), report.size(), wait);
  if (count > 0) ++slot.reportsRead;
  return count;
}

int writeReport(UsbSlot& slot, Bytes report) {
  if (slot.handle == nullptr) return kTransportError;
  return hid_write(slot.handle, report.data(), report.size());
}

}  // namespace nvk

using namespace nvk;

int InitUsbLib(int* productIds, int* count) {
  if (productIds == nullptr || count == nullptr) return 0;
  const std::lock_guard lock{hidLock};
  if (hid_init() != 0) {
    NVK_LOG("Fail to init USB on InitUSBLib\n");
    return 0;
  }

  *count = 0;
  hid_device_info* const first = hid_enumerate(kVendorId, 0);
  for (const hid_device_info* device = first; device != nullptr && *count < lengthOf(list);
       device = device->next) {
    if (device->vendor_id == kVendorId && !isListedEarlier(first, *device)) {
      productIds[(*count)++] = device->product_id;
    }
  }
  hid_free_enumeration(first);
  return 1;
}

void ExitUsbLib(void) {
  const std::lock_guard lock{hidLock};
  hid_exit();
}

UsbSlot* list_get_slot(void) {
  auto* const free = std::ranges::find_if(list, [](UsbSlot& slot) { return !slot.handle; });
  return free != list.end() ? free : nullptr;
}

int OpenUsb(int vendorId, int productId, UsbSlot** slot) {
  if (slot == nullptr) return 0;
  NVK_LOG("open_device with %04X:%04X\n", vendorId, productId);

  const std::lock_guard lock{hidLock};
  UsbSlot* const free = list_get_slot();
  if (free == nullptr) {
    NVK_LOG("ERROR: OpenUsb - no more slot available\n");
    return 0;
  }
  free->handle =
      hid_open(static_cast<uint16_t>(vendorId), static_cast<uint16_t>(productId), nullptr);
  if (free->handle == nullptr) return 0;

  ResetReadTimeoutInterval(free);
  free->heldBackSize = 0;
  *slot = free;
  return 1;
}

void CloseUsb(UsbSlot* slot) {
  if (slot == nullptr) return;
  const std::lock_guard lock{hidLock};
  if (hid_device* const handle = slot->handle.exchange(nullptr)) hid_close(handle);
}

void SetReadTimeoutInterval(UsbSlot* slot, int timeoutMs) {
  if (slot != nullptr) slot->timeout.set(Millis{timeoutMs});
}

void ResetReadTimeoutInterval(UsbSlot* slot) { SetReadTimeoutInterval(slot, defaultTimeout); }
