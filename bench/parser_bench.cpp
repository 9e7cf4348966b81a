#include <cstring>
#include <memory>

#include "NorvikSDK.h"
#include "bench/compare.h"
#include "simulator/wire.h"

namespace nvk::bench {
namespace {

using namespace sim;

/// Ten bytes.
const std::string kItem = "9F02 07 11223344556677";

void ClearAndParseCardData(benchmark::State& state) {
  const Buffer reply = unhex("01 FFEE12 0A" + repeat("62", 10) + "FFEE14 A1 28" + repeat("2A", 40) +
                             "FFEE14 C1 23" + repeat("C5", 35) + repeat(kItem, 40));
  if (reply.size() != 500) return state.SkipWithError("the reply is not of 500 bytes");
  const auto record = std::make_unique<CardData>();
  compare(
      state, 1.5,
      [&] {
        resetMSRData(record.get());
        parseEnhancedMSRData(reply.data(), static_cast<int>(reply.size()), record.get());
        return record->plainTagCount == 41;
      },
      [&] {
        std::memset(record.get(), 0, sizeof(CardData));
        return true;
      });
}
BENCHMARK(ClearAndParseCardData)->Iterations(5'000);

/// Both sides count 20,500 items.
void CountItemsAt4KilobytesAnd500Bytes(benchmark::State& state) {
  const auto counting = [](int items, int times) {
    return [=, stream = unhex(repeat(kItem, items))] {
      int counted = 0;
      for (int i = 0; i < times; ++i) counted += TLV_getCount(stream.data(), 10 * items);
      return counted == items * times;
    };
  };
  compare(state, 1.2, counting(410, 50), counting(50, 410));
}
BENCHMARK(CountItemsAt4KilobytesAnd500Bytes)->Iterations(2'000);

}  // namespace
}  // namespace nvk::bench
