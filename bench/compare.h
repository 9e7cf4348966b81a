#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace nvk::bench {

/// Runs the work and its floor in turns, so that both meet the same machine, and reports the median
/// microseconds of each, their ratio, and the ratio that is allowed. Each returns whether it
/// worked.
void compare(benchmark::State& state, double limit, auto work, auto floor) {
  std::vector<double> works;
  std::vector<double> floors;
  const auto measure = [&](auto& action, std::vector<double>& samples) {
    const auto start = std::chrono::steady_clock::now();
    const bool worked = action();
    benchmark::ClobberMemory();
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    samples.push_back(took.count());
    return worked;
  };
  while (state.KeepRunning()) {
    if (!measure(work, works) || !measure(floor, floors)) return state.SkipWithError("it failed");
  }

  const auto median = [](std::vector<double>& samples) {
    std::ranges::sort(samples);
    return samples[samples.size() / 2];
  };
  state.counters["work_us"] = median(works);
  state.counters["floor_us"] = median(floors);
  state.counters["ratio"] = median(works) / median(floors);
  state.counters["limit"] = limit;
}

}  // namespace nvk::bench
