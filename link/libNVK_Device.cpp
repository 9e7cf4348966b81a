// The device table and the exported questions about it.

#include <cstring>

#include "link/device_table.h"
#include "link/flags.h"
#include "link/poslog.h"
#include "link/reader_models.h"
#include "link/reader_set.h"
#include "link/scopes.h"
#include "support/out_buffer.h"
#include "support/shared.h"

namespace nvk {
namespace {

constexpr int kMostVaq2Readers = 5;

struct DeviceTable {
  std::array<DeviceEntry, kLastReaderType + 1> d_handles;
  DeviceList listed;
  int vaq2_count = 0;
};

Shared<DeviceTable> table;

/// The current row. Every operation asks for it, so it is kept outside the table's lock.
std::atomic<int> currentRow;

/// What the plug-in loader goes by.
std::atomic<int> currentDeviceType;

DeviceEntry numberVaq2Reader(DeviceTable& all, int pid) {
  DeviceEntry entry;
  const auto listed = std::ranges::find(all.listed, pid, &ListedDevice::pid);
  if (all.vaq2_count == kMostVaq2Readers) {
    NVK_LOG("More than 5 VAQ2 devices!!!!\n");
  } else if (listed != all.listed.end()) {
    entry = {.type = NVK_DEVICE_VAQ2 + all.vaq2_count++,
             .gen = listed->gen,
             .alt = listed->alt,
             .pid = pid};
    copyCut(entry.name, listed->name);
    s_device_gen = entry.gen;
    s_device_alt = entry.alt;
    NVK_LOG("NVK_DEVICE_VAQ2 Alt %d Gen %d %s connected\n", entry.alt, entry.gen,
            entry.name.data());
  }
  NVK_LOG("Device 0x0ACD 0x%4X connected\n", pid);
  return entry;
}

DeviceEntry identify(DeviceTable& all, int pid) {
  const UsbProduct* const product = findProduct(pid);
  if (product == nullptr) return numberVaq2Reader(all, pid);

  NVK_LOG("%s connected\n", product->logName);
  DeviceEntry entry{.type = product->type, .pid = pid};
  copyCut(entry.name, textOf(shortName(product->type)));
  return entry;
}

/// Empty rows have type 0, so that type always finds one.
std::optional<DeviceEntry> rowOf(int type) {
  return table.with([&](const DeviceTable& all) {
    const auto* const row = std::ranges::find(all.d_handles, type, &DeviceEntry::type);
    return row != all.d_handles.end() ? std::optional{*row} : std::nullopt;
  });
}

int copyField(int type, int DeviceEntry::*field, int* out) {
  const std::optional<DeviceEntry> row = rowOf(type);
  if (!row || out == nullptr) return 0;
  *out = *row.*field;
  return 1;
}

}  // namespace

void resetDeviceTable(DeviceList listed) { table.store({{}, std::move(listed)}); }

int recordReader(int pid, UsbSlot* slot) {
  const LinkLock lock;
  UsbSlot* replaced = nullptr;
  const int type = table.with([&](DeviceTable& all) {
    DeviceEntry entry = identify(all, pid);
    entry.slot = slot;
    replaced = std::exchange(all.d_handles[entry.type], entry).slot;
    return entry.type;
  });
  if (replaced != nullptr && s_husb == replaced) s_husb = slot;
  CloseUsb(replaced);
  return type;
}

std::optional<DeviceEntry> selectReader(int type) {
  return table.with([&](const DeviceTable& all) {
    const bool exists = inRange(type, NVK_DEVICE_NONE, kLastReaderType);
    const DeviceEntry row = exists ? all.d_handles[type] : DeviceEntry{};
    s_husb = row.slot;
    currentRow = row.type;
    return row.slot != nullptr ? std::optional{row} : std::nullopt;
  });
}

bool closeReaders() {
  const LinkLock lock;
  const auto rows = table.with([](DeviceTable& all) {
    const auto before = all.d_handles;
    for (DeviceEntry& row : all.d_handles) {
      row.slot = nullptr;
      row.type = NVK_DEVICE_NONE;
    }
    s_husb = nullptr;
    currentRow = NVK_DEVICE_NONE;
    return before;
  });
  for (const DeviceEntry& row : rows) CloseUsb(row.slot);
  return std::ranges::any_of(rows, [](const DeviceEntry& row) { return row.slot != nullptr; });
}

int highestAttachedType() {
  return table.with([](const DeviceTable& all) {
    return std::ranges::max(all.d_handles, {}, &DeviceEntry::type).type;
  });
}

}  // namespace nvk

using namespace nvk;

int device_getCurrentDeviceType(void) { return currentRow; }

int device_isConnected(void) { return currentRow != NVK_DEVICE_NONE; }

int device_isAttached(int type) { return rowOf(type).value_or(DeviceEntry{}).slot != nullptr; }

int device_getDevicePid(int type, int* pid) { return copyField(type, &DeviceEntry::pid, pid); }

int device_getDeviceGen(int type, int* gen) { return copyField(type, &DeviceEntry::gen, gen); }

int device_getDeviceAlt(int type, int* alt) { return copyField(type, &DeviceEntry::alt, alt); }

int device_getDeviceName(int type, char* dest, int capacity) {
  const OutBuffer out{dest, &capacity};
  if (out.capacity() > 0) dest[0] = '\0';
  const std::optional<DeviceEntry> row = rowOf(type);
  return row && out.storeText(fieldText(row->name));
}

int device_getCurrentGen(void) { return s_device_gen; }

void device_setVAQGen(int gen) { s_device_gen = gen; }

int device_getVAQAltDevice(void) { return s_device_alt; }

void device_setVAQAltDevice(int alt) { s_device_alt = alt; }

void setCurrentDeviceType(int type) { currentDeviceType = type; }

char* getCurrentDeviceName(char* dest) {
  const int type = currentDeviceType;
  return kVaq2.has(type) && dest != nullptr ? std::strcpy(dest, "VAQ2") : getDeviceName(type, dest);
}

int isVAQ2Pid(int pid) {
  return table.with([&](const DeviceTable& all) {
    return std::ranges::find(all.listed, pid, &ListedDevice::pid) != all.listed.end();
  });
}
