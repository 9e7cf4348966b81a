// A reader that takes every command, for the targets whose refused inputs must leave it alone.
#pragma once

#include <string>
#include <vector>

#include "NorvikSDK.h"
#include "simulator/bus.h"
#include "tests/harness/fuzz/target.h"

namespace nvk::test {

/// What `operation` sent to a reader of this product, made current alone on the bus.
std::vector<std::string> requestsOf(uint16_t product, auto operation) {
  sim::Reader& reader = sim::plug(product);
  device_setVAQ2DevicesConfigs(sim::kDeviceList.data(), lengthOf(sim::kDeviceList));
  FUZZ_CHECK(device_init() == 0);
  reader.takeRequests();
  operation();
  std::vector<std::string> requests = reader.takeRequests();
  device_close();
  sim::clearBus();
  return requests;
}

}  // namespace nvk::test
