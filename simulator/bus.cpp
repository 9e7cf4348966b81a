#include "simulator/bus.h"

#include <hidapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>

#include "support/shared.h"

struct hid_device_ {
  nvk::sim::Reader& reader;
  uint32_t plugging;
  std::atomic<int> calls{0};
};

namespace nvk::sim {
namespace {

constexpr uint16_t kVendor = 0x0ACD;

/// Real readers have a keyboard or consumer usage beside their own, and hidapi lists each.
constexpr int kUsagesPerReader = 2;

struct Bus {
  std::list<Reader> readers;
  std::vector<Reader*> plugged;
  BusFaults faults;
  int openHandles = 0;
};

Shared<Bus>& bus() {
  static Shared<Bus> theBus;
  return theBus;
}

/// Notes it when two calls on one handle overlap, which hidapi does not allow.
class Call {
 public:
  explicit Call(hid_device& device) : device_(device) {
    if (device_.calls.fetch_add(1, std::memory_order_relaxed) != 0) {
      device_.reader.addFault("overlapping calls on one handle");
    }
  }
  Call(const Call&) = delete;
  ~Call() { device_.calls.fetch_sub(1, std::memory_order_relaxed); }

 private:
  hid_device& device_;
};

hid_device_info* describe(const Reader& reader, hid_device_info* next) {
  auto* const info = new hid_device_info{};
  info->path = strdup(("/sim/" + std::to_string(reinterpret_cast<uintptr_t>(&reader))).c_str());
  info->vendor_id = kVendor;
  info->product_id = reader.productId();
  info->next = next;
  return info;
}

}  // namespace

const std::map<int, uint16_t>& productsByType() {
  using namespace product;
  static const std::map<int, uint16_t> products{{1, kTessolyHid},
                                                {2, kTessolyKb},
                                                {3, kTessolyS},
                                                {5, kTessolyTtk},
                                                {6, kHalvardPro},
                                                {7, kTindral},
                                                {8, kRk7},
                                                {9, kRk9},
                                                {11, kDulvexIV},
                                                {12, kTz2140AudioJack},
                                                {13, kBramway},
                                                {14, kBramwayS},
                                                {15, kQuibb},
                                                {16, kSolvi},
                                                {17, kTz2140Usb},
                                                {18, kDulvexIVTtk},
                                                {19, kTz2140Bluetooth},
                                                {20, kTz9120},
                                                {21, kGravikHid},
                                                {22, kGravikKb},
                                                {23, kVaq2}};
  return products;
}

Reader& plug(uint16_t productId) {
  return *bus().with(
      [&](Bus& all) { return all.plugged.emplace_back(&all.readers.emplace_back(productId)); });
}

void unplug(Reader& reader) {
  bus().with([&](Bus& all) { std::erase(all.plugged, &reader); });
  reader.losePower();
}

void replug(Reader& reader) {
  bus().with([&](Bus& all) { all.plugged.push_back(&reader); });
}

void clearBus() { bus().store({}); }

void setBusFaults(BusFaults faults) {
  bus().with([&](Bus& all) { all.faults = faults; });
}

int openHandles() {
  return bus().with([](const Bus& all) { return all.openHandles; });
}

std::vector<std::string> faults() {
  return bus().with([](const Bus& all) {
    std::vector<std::string> found;
    for (const Reader& reader : all.readers) {
      std::ranges::copy(reader.faults(), std::back_inserter(found));
    }
    return found;
  });
}

}  // namespace nvk::sim

using namespace nvk;
using namespace nvk::sim;

// Hidden, these would be passed over in silence for the real ones.
#define SIM_EXPORT __attribute__((visibility("default")))

SIM_EXPORT int hid_init(void) {
  return bus().with([](const Bus& all) { return all.faults.initFails ? -1 : 0; });
}

SIM_EXPORT int hid_exit(void) { return 0; }

SIM_EXPORT hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short /*product_id*/) {
  return bus().with([&](const Bus& all) {
    hid_device_info* first = nullptr;
    for (size_t i = vendor_id == kVendor ? all.plugged.size() * kUsagesPerReader : 0; i-- > 0;) {
      first = describe(*all.plugged[i / kUsagesPerReader], first);
    }
    return first;
  });
}

SIM_EXPORT void hid_free_enumeration(hid_device_info* devs) {
  while (devs != nullptr) {
    std::free(devs->path);
    delete std::exchange(devs, devs->next);
  }
}

SIM_EXPORT hid_device* hid_open(unsigned short vendor_id, unsigned short product_id,
                                const wchar_t* /*serial_number*/) {
  return bus().with([&](Bus& all) -> hid_device* {
    const auto reader = std::ranges::find(all.plugged, product_id, &Reader::productId);
    if (vendor_id != kVendor || reader == all.plugged.end() ||
        product_id == all.faults.unopenableProduct) {
      return nullptr;
    }
    ++all.openHandles;
    return new hid_device{**reader, (*reader)->plugging()};
  });
}

SIM_EXPORT void hid_close(hid_device* dev) {
  if (dev->calls != 0) dev->reader.addFault("handle closed under a call");
  bus().with([](Bus& all) { --all.openHandles; });
  delete dev;
}

SIM_EXPORT int hid_write(hid_device* dev, const unsigned char* data, size_t length) {
  const Call call{*dev};
  return dev->reader.write(dev->plugging, {data, data + length});
}

SIM_EXPORT int hid_read_timeout(hid_device* dev, unsigned char* data, size_t length,
                                int milliseconds) {
  const Call call{*dev};
  const Instant deadline = milliseconds < 0 ? Instant::max() : now() + Millis{milliseconds};
  return dev->reader.read(dev->plugging, {data, length}, deadline);
}
