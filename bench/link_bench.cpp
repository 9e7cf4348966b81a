#include <malloc.h>

#include <ctime>
#include <thread>

#include "NorvikSDK.h"
#include "bench/compare.h"
#include "bench/socket_reader.h"
#include "simulator/wire.h"

namespace nvk::bench {
namespace {

using namespace sim;
using namespace std::chrono_literals;
using ReportList = std::vector<Buffer>;

constexpr auto kWatch = 5s;

ReportList reportsOf(const std::string& frame) { return inputReports(unhex(frame), Reports::kZrg); }

bool bareExchange(const OpenReader& reader, const ReportList& reports) {
  for (const Buffer& report : reports) hid_write(reader.handle(), report.data(), report.size());
  std::array<uint8_t, 64> reply;
  return hid_read_timeout(reader.handle(), reply.data(), reply.size(), 1000) > 0;
}

void OneReportCommand(benchmark::State& state) {
  const OpenReader reader;
  const ReportList ping = reportsOf(zrgFrame(0x18, 0x01));
  compare(
      state, 1.5, [] { return device_pingDevice() == 0; },
      [&] { return bareExchange(reader, ping); });
}
BENCHMARK(OneReportCommand)->Iterations(50'000);

size_t heapInUse() {
  const struct mallinfo2 heap = mallinfo2();
  return heap.uordblks + heap.hblkhd;
}

void KernelFileOfOneMegabyte(benchmark::State& state) {
  constexpr size_t kImageSize = 1 << 20;
  constexpr size_t kBlockSize = 2048;
  const OpenReader reader;
  const Buffer image(kImageSize, 0x5A);

  static size_t heapInMidUpdate;
  device_registerFWCallBk([](int, int, int current, int total, int) {
    if (current == total / 2) heapInMidUpdate = heapInUse();
  });
  const auto update = [&] {
    return device_updateFirmware(image.data(), kImageSize, "vcps_l2.fm", 0, nullptr, 0) == 0;
  };
  const size_t heapBefore = heapInUse();
  update();
  state.counters["heap_growth_bytes"] =
      static_cast<double>(heapInMidUpdate) - static_cast<double>(heapBefore);

  const ReportList control = reportsOf(zrgFrame(0xC7, 0x11));
  const ReportList block = reportsOf(zrgFrame(0xC7, 0x14, repeat("5A", 4 + kBlockSize)));
  compare(state, 1.2, update, [&] {
    bool worked = bareExchange(reader, control);
    for (size_t sent = 0; sent < kImageSize; sent += kBlockSize)
      worked &= bareExchange(reader, block);
    return worked && bareExchange(reader, control) && bareExchange(reader, control);
  });
}
BENCHMARK(KernelFileOfOneMegabyte)->Iterations(40);

/// What the whole process uses of one core, in percent, while this thread repeats `step`.
double processorUse(auto step) {
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t before = std::clock();
  while (std::chrono::steady_clock::now() - start < kWatch) step();
  const double used = static_cast<double>(std::clock() - before) / CLOCKS_PER_SEC;
  return 100 * used /
         std::chrono::duration<double>{std::chrono::steady_clock::now() - start}.count();
}

/// The floor is the same slices and pauses without the library.
void compareIdling(benchmark::State& state, bool (*begin)(), auto bareStep) {
  while (state.KeepRunning()) {
    const OpenReader reader;
    state.counters["floor_percent"] = processorUse([&] { bareStep(reader); });
    if (!begin()) return state.SkipWithError("it did not begin");
    state.counters["work_percent"] = processorUse([] { std::this_thread::sleep_for(kWatch); });
    state.counters["limit"] = 1;
  }
}

void bareSlice(const OpenReader& reader, int sliceMs, std::chrono::milliseconds pause) {
  std::array<uint8_t, 64> report;
  hid_read_timeout(reader.handle(), report.data(), report.size(), sliceMs);
  std::this_thread::sleep_for(pause);
}

void WaitingForACard(benchmark::State& state) {
  compareIdling(
      state, [] { return ctls_startTransaction(1, 0, 0, 60, nullptr, 0) == 0; },
      [](const OpenReader& reader) { bareSlice(reader, 10, 3ms); });
}
BENCHMARK(WaitingForACard)->Iterations(1);

void AutoPollWithNothingToRead(benchmark::State& state) {
  compareIdling(
      state, [] { return device_setPollMode(0) == 0; },
      [](const OpenReader& reader) {
        for (int slice = 0; slice < 14; ++slice) bareSlice(reader, 5, 2ms);
        bareSlice(reader, 5, 30ms);
      });
}
BENCHMARK(AutoPollWithNothingToRead)->Iterations(1);

}  // namespace
}  // namespace nvk::bench
