// Calls an exported function with arguments that are made up, by their types, from a fuzz input.
#pragma once

#include <deque>
#include <memory>
#include <tuple>
#include <vector>

#include "support/cursor.h"
#include "tests/harness/fuzz/card_checks.h"

namespace nvk::test {

/// Owns the arguments of one call. Each buffer is as long as the callee is told, so that the
/// sanitizer sees any access beyond.
class Arguments {
 public:
  Arguments(Cursor& input, int room) : input_(input), room_(room) {}

  /// An argument of type `T`, which one of type `Next` follows.
  template <typename T, typename Next>
  T make() {
    using Target = std::remove_pointer_t<T>;
    if constexpr (std::is_same_v<T, double>) {
      return input_.u8() / 4.0;
    } else if constexpr (!std::is_pointer_v<T>) {
      return static_cast<T>(owedLength_ ? takeLength() : input_.u8() % kNumberLimit);
    } else if constexpr (std::is_same_v<T, int*>) {
      return owedLength_ ? &resultLengths_.emplace_back(takeLength()) : record<int>();
    } else if constexpr (sizeof(Target) > 1) {
      return record<Target>();
    } else if constexpr (std::is_same_v<Next, int>) {
      const Bytes given = input_.takeUpTo(input_.u8());
      owedLength_ = lengthOf(given);
      auto& buffer = buffers_.emplace_back(given.begin(), given.end());
      if constexpr (std::is_same_v<T, const char*>) buffer.push_back(0);
      return reinterpret_cast<T>(buffer.data());
    } else {
      if constexpr (std::is_same_v<Next, int*>) owedLength_ = room_;
      std::vector<uint8_t>& buffer = buffers_.emplace_back(owedLength_.value_or(kPlainRoom));
      results_.emplace_back(buffer);
      return reinterpret_cast<T>(buffer.data());
    }
  }

  /// Every buffer and record that the callee fills.
  const std::vector<Bytes>& results() const { return results_; }

  void checkResults() const {
    for (const int length : resultLengths_) FUZZ_CHECK(inRange(length, 0, room_));
    if (card_) checkCard(*card_);
    if (emvResult_) checkEmvResult(*emvResult_);
  }

 private:
  /// Some numbers are seconds to wait.
  static constexpr int kNumberLimit = 32;

  /// What the forms without a length need at most.
  static constexpr int kPlainRoom = 128;

  int takeLength() { return *std::exchange(owedLength_, std::nullopt); }

  template <typename Record>
  Record* record() {
    const auto made = std::make_shared<Record>();
    if constexpr (std::is_same_v<Record, CardData>) card_ = made;
    if constexpr (std::is_same_v<Record, EMVTransactionData>) emvResult_ = made;
    records_.push_back(made);
    results_.emplace_back(reinterpret_cast<const uint8_t*>(made.get()), sizeof(Record));
    return made.get();
  }

  Cursor& input_;
  int room_;
  std::optional<int> owedLength_;
  std::deque<std::vector<uint8_t>> buffers_;
  std::deque<int> resultLengths_;
  std::vector<std::shared_ptr<void>> records_;
  std::vector<Bytes> results_;
  std::shared_ptr<CardData> card_;
  std::shared_ptr<EMVTransactionData> emvResult_;
};

template <typename Result, typename... Parameters>
void callWith(Arguments& arguments, Result (*function)(Parameters...)) {
  using List = std::tuple<Parameters..., bool>;
  [&]<size_t... kAt>(std::index_sequence<kAt...>) {
    // Braces, so that the arguments are made in their order.
    std::apply(function, std::tuple<Parameters...>{
                             arguments.make<Parameters, std::tuple_element_t<kAt + 1, List>>()...});
  }(std::index_sequence_for<Parameters...>{});
}

struct Operation {
  std::string_view name;
  void (*run)(Arguments&);
};

#define OP(function)                                                           \
  Operation {                                                                  \
    #function ";", [](Arguments& arguments) { callWith(arguments, function); } \
  }

}  // namespace nvk::test
