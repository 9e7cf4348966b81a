#include "bench/socket_reader.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <thread>

#include "NorvikSDK.h"
#include "simulator/bus.h"

struct hid_device_ {
  int host = -1;
  std::thread reader;
};

namespace nvk::bench {
namespace {

using namespace sim;

constexpr uint8_t kCardCommand = 0x02;
constexpr size_t kCommandInReport = 11;

hid_device theDevice;

void serve(int socket) {
  std::array<Buffer, 256> accepted;
  for (size_t command = 0; command < accepted.size(); ++command) {
    accepted[command] =
        inputReports(unhex(zrgFrame(static_cast<uint8_t>(command), 0)), Reports::kZrg).front();
  }

  std::array<uint8_t, 64> report;
  uint8_t command = 0;
  while (read(socket, report.data(), report.size()) > 0) {
    const uint8_t marker = report[0];
    if (marker == 1 || marker == 2) command = report[kCommandInReport];
    if ((marker == 1 || marker == 4) && command != kCardCommand) {
      send(socket, accepted[command].data(), accepted[command].size(), MSG_NOSIGNAL);
    }
  }
  close(socket);
}

}  // namespace

OpenReader::OpenReader() {
  device_setVAQ2DevicesConfigs(kDeviceList.data(), static_cast<int>(kDeviceList.size()));
  device_init();
}

OpenReader::~OpenReader() { device_close(); }

hid_device* OpenReader::handle() const { return &theDevice; }

}  // namespace nvk::bench

using namespace nvk;

#define BENCH_EXPORT __attribute__((visibility("default")))

BENCH_EXPORT int hid_init(void) { return 0; }

BENCH_EXPORT int hid_exit(void) { return 0; }

BENCH_EXPORT hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short) {
  static hid_device_info only;
  only.vendor_id = vendor_id;
  only.product_id = sim::product::kVaq2;
  return &only;
}

BENCH_EXPORT void hid_free_enumeration(hid_device_info*) {}

BENCH_EXPORT hid_device* hid_open(unsigned short, unsigned short, const wchar_t*) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) != 0) return nullptr;
  bench::theDevice = {ends[0], std::thread{bench::serve, ends[1]}};
  return &bench::theDevice;
}

BENCH_EXPORT void hid_close(hid_device* dev) {
  close(dev->host);
  dev->reader.join();
}

BENCH_EXPORT int hid_write(hid_device* dev, const unsigned char* data, size_t length) {
  return static_cast<int>(write(dev->host, data, length));
}

BENCH_EXPORT int hid_read_timeout(hid_device* dev, unsigned char* data, size_t length,
                                  int milliseconds) {
  pollfd waiting{dev->host, POLLIN, 0};
  const int ready = poll(&waiting, 1, milliseconds);
  return ready > 0 ? static_cast<int>(read(dev->host, data, length)) : ready;
}
