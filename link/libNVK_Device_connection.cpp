// Opening the link, selecting a reader, and closing.

#include "link/callbacks.h"
#include "link/codes.h"
#include "link/connect_commands.h"
#include "link/device_table.h"
#include "link/flags.h"
#include "link/poslog.h"
#include "link/read_ending.h"
#include "link/reader_stops.h"
#include "link/scopes.h"
#include "link/usb_slot.h"
#include "support/guarded.h"

using namespace nvk;

namespace {

constexpr Millis kEmvThreadEnd = 150ms;
constexpr int kUnannouncedPid = 0x4470;

/// The product ids of the readers on the bus; nothing when the HID layer does not start.
std::optional<std::vector<int>> enumerateReaders() {
  std::array<int, kMostReaders> USB_PIDS{};
  int USB_Count = 0;
  bool started = false;
  {
    const LinkLock lock;
    started = InitUsbLib(USB_PIDS.data(), &USB_Count) != 0;
    NVK_LOG("Return from intusblib\n");
    NVK_LOG("unlock mutex\n");
  }
  NVK_LOG("past mutex\n");
  if (!started) return std::nullopt;
  return std::vector(USB_PIDS.begin(), USB_PIDS.begin() + USB_Count);
}

/// Opens the readers in turn and selects the first; false at one that does not open.
bool openReaders(const std::vector<int>& pids) {
  for (const int& pid : pids) {
    UsbSlot* slot = nullptr;
    if (OpenUsb(kVendorId, pid, &slot) == 0) {
      NVK_LOG("Fail to open device, HID VID 0x%04X, PID 0x%04X\n", kVendorId, pid);
      return false;
    }
    const int type = recordReader(pid, slot);
    if (&pid == &pids.front() && device_setCurrentDevice(type) == 0) {
      NVK_LOG("Could not set device type %s\n", getDeviceType(type));
    }
  }
  return true;
}

/// Whether the current reader may still be at work that the library began at it and that the close
/// ends: a chip transaction, or a read or a start that a card may answer, or one whose cancel is
/// under way (in its pause it sends nothing to a link that is closing). Not from the last callback
/// of a read, whose reader has given its last word, nor at a reader that is gone.
bool hasWorkAtReader(bool chip) {
  if (!deviceInitialized || unplugged || s_husb == nullptr) return false;
  return chip || closesToThisThread(cardReadHoldsReader) || cardWaitCancels > 0;
}

int openLink() {
  parkCallbacks();
  s_stopThread.lower();
  s_is_Connected = false;

  const std::optional<std::vector<int>> pids = enumerateReaders();
  if (!pids) {
    NVK_LOG("Fail to init USB\n");
    return kFailed;
  }

  closeReaders();  // Those of an attempt that failed half-way.
  resetDeviceTable(pids->empty() ? DeviceList{} : loadDeviceList());
  if (pids->empty() || !openReaders(*pids)) return kFailed;

  unplugged = false;  // Whatever was removed, it was not one of these.
  noteOpening();
  s_is_Connected = true;
  deviceInitialized = true;
  return kOk;
}

}  // namespace

int device_init(void) {
  awaitClose();
  return deviceInitialized ? kOk : guarded(kFailed, openLink);
}

int device_setCurrentDevice(int type) {
  BurstModeOn = false;
  AutoPollOn = false;
  extLCDMessage = false;
  RK9PassThroughModeOn = false;

  const std::optional<DeviceEntry> reader = selectReader(type);
  if (!reader) {
    s_device_type = NVK_DEVICE_NONE;
    return 0;
  }
  if (reader->pid != kUnannouncedPid) NVK_LOG("VAQ2_PID %04X\n", reader->pid);
  if (reader->pid == 0) {
    print(
        "Could not open the USB port.  If it's a VAQ 2 readers, please check if the file "
        "\"VAQ2_Devices.xml\" exists\n");
    return 0;
  }

  s_device_type = type;
  s_device_gen = reader->gen;
  s_device_alt = reader->alt;
  setCurrentDeviceType(type);
  if (deviceInitialized) guarded([&] { runConnectCommands(*reader); });
  return 1;
}

int device_close(void) {
  // Told before its read is cut short, the EMV thread ends without reporting a failure.
  const bool emvWasRunning{s_stopThread};
  // A chip cancel lowers the chip flag as it begins, and in its pause it sends nothing to a link
  // that is closing.
  const bool chipAtReader = emvWasRunning || chipStartAtReader || isCancelCmd;
  const bool stopsReader = hasWorkAtReader(chipAtReader);
  if (stopsReader && chipAtReader && !emvWasRunning) noteCloseOfChipTransaction();
  // From before the waits end, so that nothing that the reader still sends of its work reaches a
  // callback or the auto-poll thread, nor a read after the next opening.
  std::optional<ReadEnding> ending;
  if (stopsReader) ending.emplace();
  s_stopThread.lower();
  const LinkClosing closing;
  if (emvWasRunning) sleepFor(kEmvThreadEnd);

  s_is_Connected = false;
  stopAutoPollThread();
  if (stopsReader) closing.letOwnStopThrough([&] { stopReaderWorkAtClose(chipAtReader); });
  ending.reset();
  if (closeReaders()) {
    if (!unplugged) {
      const LinkLock lock;
      ExitUsbLib();
    }
    parkCallbacks();
  }
  deviceInitialized = false;
  return kOk;
}
