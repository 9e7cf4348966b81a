// No simulator here: the library calls Debian's libhidapi-hidraw, which finds the reader through
// udev and reads and writes its device node. The test's own thread plays the reader.

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <umockdev.h>
#include <unistd.h>

#include <cstdarg>

#include "tests/harness/events.h"

namespace nvk::test {
namespace {

using namespace sim;

constexpr std::string_view kNode = "/dev/hidraw0";

/// The ends of the socket pair that stands for the node. A pty would merge reports.
std::atomic<int> hostEnd{-1};
int readerEnd = -1;

class HidrawReader {
 public:
  explicit HidrawReader(UMockdevTestbed* bed) : bed_(bed) {
    hid_ = umockdev_testbed_add_device(bed, "hid", "0003:0ACD:3710.0001", nullptr, nullptr,
                                       "HID_ID", "0003:00000ACD:00003710", "HID_NAME", "Reader",
                                       "HID_UNIQ", "1", nullptr);
    node_ = umockdev_testbed_add_device(bed, "hidraw", "hidraw0", hid_, nullptr, "DEVNAME",
                                        kNode.data(), nullptr);
    umockdev_testbed_set_attribute_link(bed, node_, "device", "..");
  }
  HidrawReader(const HidrawReader&) = delete;

  ~HidrawReader() {
    for (char* device : {node_, hid_}) {
      umockdev_testbed_remove_device(bed_, device);
      g_free(device);
    }
    close(readerEnd);
  }

  /// Takes the next command, which fits one report, and answers it.
  static std::string answer(const std::string& frame) {
    Buffer report(64);
    EXPECT_EQ(recv(readerEnd, report.data(), report.size(), 0), 64);
    for (const Buffer& piece : inputReports(unhex(frame), Reports::kZrg)) {
      send(readerEnd, piece.data(), piece.size(), MSG_NOSIGNAL);
    }
    const std::optional<Request> request = parseRequest({report.begin() + 1, report.end()});
    return request && request->checkValuesHold ? request->text() : "malformed";
  }

 private:
  UMockdevTestbed* bed_;
  char* hid_;
  char* node_;
};

void expectATap(const std::string& track) {
  ASSERT_EQ(ctls_startTransaction(1.00, 0, 0, 30, nullptr, 0), 0);
  const std::string card = "01 FFEE14 A1" + be(track.size(), 1) + ascii(track);
  EXPECT_EQ(HidrawReader::answer(zrgFrame(0x02, 0x00, card)),
            "02-40 1E9F02060000000001009C01009F0306000000000000DFEF370102");

  const auto tap = deliveries<CardData>().poll(30s);
  ASSERT_TRUE(tap && tap->event == CARD_EVENT_DATA);
  EXPECT_EQ(hex(tap->record->track2, tap->record->track2Len), ascii(track));

  // The read counts as running, and refuses even a bad start with 151, until its callback returns.
  EXPECT_TRUE(sleepUntil(30s, [] { return ctls_activateTransaction(-1, nullptr, 0) != 151; }));
}

TEST(Hidraw, ATapBeforeAndAfterAReplug) {
  using Plug = std::pair<int, int>;
  UMockdevTestbed* const bed = umockdev_testbed_new();
  registerHotplugCallBk([](int type, int arrived) { events<Plug>().push({type, arrived}); });
  EXPECT_EQ(device_init(), 10);
  {
    const HidrawReader reader{bed};
    ASSERT_EQ(device_init(), 0);
    ASSERT_EQ(device_getCurrentDeviceType(), NVK_DEVICE_BRAMWAY_III);
    msr_registerCallBkp(record<CardData>);
    expectATap(";4761********0010=2812***************?");
  }
  EXPECT_EQ(device_pingDevice(), 10);
  winCallback(0);
  EXPECT_EQ(events<Plug>().poll(), Plug(NVK_DEVICE_BRAMWAY_III, 0));
  {
    const HidrawReader reader{bed};
    winCallback(1);
    ASSERT_EQ(events<Plug>().poll(), Plug(NVK_DEVICE_BRAMWAY_III, 1));
    expectATap(";5413********0045=2912" + std::string(70, '*') + "?");
    device_close();
  }
  g_object_unref(bed);
}

template <typename Function>
Function* next(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace
}  // namespace nvk::test

using namespace nvk::test;

[[gnu::visibility("default")]] int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int mode = (flags & O_CREAT) != 0 ? va_arg(arguments, int) : 0;
  va_end(arguments);
  if (path != kNode) return next<int(const char*, int, ...)>("open")(path, flags, mode);

  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) != 0) return -1;
  signal(SIGPIPE, SIG_IGN);  // A device node never raises it.
  readerEnd = ends[1];
  return hostEnd = ends[0];
}

[[gnu::visibility("default")]] int ioctl(int descriptor, unsigned long request, ...) noexcept {
  va_list arguments;
  va_start(arguments, request);
  void* const argument = va_arg(arguments, void*);
  va_end(arguments);
  if (descriptor == hostEnd && request == HIDIOCGRDESCSIZE) return *static_cast<int*>(argument) = 0;
  return next<int(int, unsigned long, ...)>("ioctl")(descriptor, request, argument);
}
