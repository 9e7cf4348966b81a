// The list by which VAQ2 readers are recognised.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nvk {

struct ListedDevice {
  std::string name;
  int pid = 0;
  int gen = 0;
  int alt = 0;
};

using DeviceList = std::vector<ListedDevice>;

// Both keep the complete entries before the first that is malformed.

/// A file has one element a line, in any order.
DeviceList parseDeviceListFile(std::string_view text);

/// A text in memory has any layout, but every element, in order.
DeviceList parseDeviceListText(std::string_view text);

/// The text that the application handed over, else the file.
DeviceList loadDeviceList();

}  // namespace nvk
