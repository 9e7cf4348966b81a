/*
 * Puts simulated readers behind the public interface, and gives tests their helpers for output,
 * time, files, pipes and locale. connect() swaps the reader on the bus and opens the link;
 * TearDown() closes it and then asks the simulator what went wrong. The helpers keep no state in
 * the fixture, so they work without a connected reader.
 */
#include "tests/harness/sdk_test.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace nvk::test {

sim::Reader& SdkTest::connect(int type) {
  device_close();
  if (reader_ != nullptr) sim::unplug(*reader_);
  reader_ = &sim::plug(sim::productsByType().at(type));

  // The device list has to be in place before device_init() searches the bus.
  device_setVAQ2DevicesConfigs(sim::kDeviceList.data(), static_cast<int>(sim::kDeviceList.size()));
  EXPECT_EQ(device_init(), 0);
  EXPECT_EQ(device_getCurrentDeviceType(), type);
  return *reader_;
}

void SdkTest::TearDown() {
  // Closing comes first, since the handle count is to show what remains open after it.
  device_close();
  EXPECT_EQ(sim::openHandles(), 0);
  EXPECT_EQ(sim::faults(), Texts{});
}

const std::vector<int>& usbReaderTypes() {
  static const std::vector<int> types = [] {
    std::vector<int> all;
    for (const auto& [type, product] : sim::productsByType()) all.push_back(type);
    return all;
  }();
  return types;
}

std::string plain(std::string_view hexText) { return sim::hex(sim::unhex(hexText)); }

std::string printedBy(const std::function<void()>& action) {
  testing::internal::CaptureStdout();
  action();
  return testing::internal::GetCapturedStdout();
}

Millis durationOf(const std::function<void()>& action) {
  const Deadline stopwatch{0ms};
  action();
  return stopwatch.elapsed();
}

std::string contentOf(const std::string& path) {
  const std::ifstream file{path, std::ios::binary};
  // Throws so that a missing file is not taken for an empty one.
  if (!file) throw std::runtime_error{"cannot read " + path};
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

void writeFile(const std::string& path, std::string_view content) {
  // The temporary stream closes at the end of this statement, so the content can be read back on
  // return. An existing file is replaced.
  std::ofstream{path, std::ios::binary} << content;
}

unsigned modeOf(const std::string& path) {
  return static_cast<unsigned>(std::filesystem::status(path).permissions());
}

HeldFifo::HeldFifo(const std::string& path) {
  EXPECT_EQ(mkfifo(path.c_str(), S_IRUSR | S_IWUSR), 0) << path;
  // O_RDWR makes this object reader and writer at once, so Linux opens the pipe without waiting
  // for a peer.
  descriptor_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(descriptor_, 0) << path;
}

HeldFifo::~HeldFifo() {
  if (descriptor_ >= 0) close(descriptor_);
}

// Empties the pipe, so a second call gives only what came since. End of file cannot occur while
// this object holds a writing end; O_NONBLOCK ends the loop, as read() fails once nothing is left.
std::string HeldFifo::written() const {
  std::string content;
  std::array<char, 4096> block;
  ssize_t count = 0;
  while ((count = read(descriptor_, block.data(), block.size())) > 0) {
    content.append(block.data(), static_cast<size_t>(count));
  }
  return content;
}

void useDecimalComma() {
  ASSERT_EQ(std::system("mkdir -p locale && localedef -i de_DE -f ISO-8859-1 locale/de_DE"), 0);
  // Must precede setlocale(), which looks up the locale just built under this path.
  setenv("LOCPATH", std::filesystem::absolute("locale").c_str(), 1);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE"), nullptr);
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
}

}  // namespace nvk::test

// The C library keeps the LOCPATH that it has split up.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions();
const char* __lsan_default_suppressions() { return "leak:argz_add_sep\n"; }
