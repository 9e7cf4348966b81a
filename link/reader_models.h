// What is known of each reader type without asking a reader.
#pragma once

#include "norvik/device.h"

namespace nvk {

/// The name that a type's plug-ins carry; null when it has none.
const char* shortName(int type);

struct UsbProduct {
  int pid;
  NVK_DEVICE_TYPE type;
  const char* logName;
};

/// Null for a product that only the VAQ2 device list can name.
const UsbProduct* findProduct(int pid);

}  // namespace nvk
