// What a reader is sent when it is selected or plugged in.
#pragma once

#include "link/device_table.h"

namespace nvk {

/// Brings the reader that has just become current into a known state, and learns its modes.
void runConnectCommands(const DeviceEntry& reader);

/// Sets the current reader's clock to the local time. Returns the result of the last command.
int setReaderClock();

}  // namespace nvk
