/*
 * Feeds the input to both list parsers and checks that each returns at most 50 devices, with
 * bounded names and gen from 0 to 9.
 */
#include "link/device_list.h"

#include "tests/harness/fuzz/target.h"

using namespace nvk;

FUZZ_TARGET(input) {
  for (const auto parse : {parseDeviceListFile, parseDeviceListText}) {
    const DeviceList devices = parse(asText(input));
    FUZZ_CHECK(devices.size() <= 50);
    for (const ListedDevice& device : devices) {
      FUZZ_CHECK(device.name.size() <= 29 && inRange(device.gen, 0, 9));
    }
  }
}
