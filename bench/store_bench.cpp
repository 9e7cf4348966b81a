#include <filesystem>

#include "NorvikSDK.h"
#include "bench/compare.h"
#include "bench/socket_reader.h"

namespace nvk::bench {
namespace {

namespace fs = std::filesystem;

/// A store that succeeds makes no call.
bool storeIn(const fs::path& folder) {
  static bool failed;
  WorldPayData refund{};
  refund.TransactionType = GATEWAY_RETURN;
  refund.StoreOnly = 1;
  std::string_view{"5.00"}.copy(refund.TransactionAmount, sizeof refund.TransactionAmount);
  fs::current_path(folder);
  return executeTransaction(
             &refund, [](const char*, int, int) { failed = true; }, 0) == 0 &&
         !failed;
}

void StoreWithTenThousandStored(benchmark::State& state) {
  const OpenReader reader;
  NVK_setSetting("NVK_WORLDPAY_TRANSACTION_URL", "https://127.0.0.1:1");
  NVK_setSetting("NVK_WORLDPAY_TRANSACTION_XMLNS", "urn:bench");

  const fs::path home = fs::current_path();
  std::string scratch = fs::temp_directory_path() / "norvik-bench-XXXXXX";
  const fs::path root = mkdtemp(scratch.data());
  const fs::path full = root / "full";
  fs::create_directory(full);
  for (int stored = 0; stored < 10'000; ++stored) storeIn(full);

  std::vector<fs::path> empty;
  for (int i = 0; i < state.max_iterations; ++i) {
    fs::create_directory(empty.emplace_back(root / std::to_string(i)));
  }
  auto next = empty.begin();
  compare(
      state, 1.5, [&] { return storeIn(full); }, [&] { return storeIn(*next++); });

  fs::current_path(home);
  fs::remove_all(root);
}
BENCHMARK(StoreWithTenThousandStored)->Iterations(200);

}  // namespace
}  // namespace nvk::bench
