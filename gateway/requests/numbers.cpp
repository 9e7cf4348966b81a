#include "gateway/requests/numbers.h"

#include <optional>
#include <random>

#include "support/shared.h"

namespace nvk::gateway {
namespace {

Shared<std::optional<std::mt19937_64>> generator;

uint64_t freshSeed() {
  std::random_device source;
  return std::uniform_int_distribution<uint64_t>{}(source);
}

}  // namespace

int randomNumber(int least, int limit) {
  if (limit <= least) return least;
  return generator.with([&](std::optional<std::mt19937_64>& engine) {
    if (!engine) engine.emplace(freshSeed());
    return std::uniform_int_distribution{least, limit - 1}(*engine);
  });
}

std::string newReferenceNumber() { return std::to_string(randomNumber(10'000'000, 100'000'000)); }

std::string newTicketNumber() { return std::to_string(randomNumber(100'000, 1'000'000)); }

}  // namespace nvk::gateway
