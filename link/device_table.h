// The readers that are open, one row for each type.
#pragma once

#include <array>
#include <optional>

#include "link/device_list.h"
#include "norvik/protocol.h"

namespace nvk {

struct DeviceEntry {
  UsbSlot* slot = nullptr;  ///< Null unless a reader is attached.
  int type = 0;             ///< The row's index while a reader is attached, else 0.
  std::array<char, 30> name{};
  int gen = 0;
  int alt = 0;
  int pid = 0;
};

/// Empties the table for a new search. The rows must have been closed.
void resetDeviceTable(DeviceList listed);

/// Gives a reader that was just opened its row, and returns its type; 0 for an unknown product.
/// An earlier reader in that row is closed.
int recordReader(int pid, UsbSlot* slot);

/// Makes the attached reader of that type current. Without one, no reader is current afterwards.
std::optional<DeviceEntry> selectReader(int type);

/// Closes every reader; false when none was open.
bool closeReaders();

/// 0 when no reader is attached.
int highestAttachedType();

}  // namespace nvk
