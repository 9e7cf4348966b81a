// Catching what the library's callbacks deliver, and waiting for it.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "NorvikSDK.h"
#include "simulator/wire.h"
#include "support/clock.h"

namespace nvk::test {

/// A queue from any thread to the test.
template <typename Event>
class Events {
 public:
  void push(Event event) {
    {
      const std::lock_guard lock{mutex_};
      queue_.push_back(std::move(event));
    }
    ++pushes_;
    announceChange(pushes_);
  }

  /// The oldest event; nothing when none comes within `limit`.
  std::optional<Event> poll(Millis limit = 0ms) {
    for (const Instant deadline = now() + limit;;) {
      const uint32_t seen = pushes_;
      if (std::unique_lock lock{mutex_}; !queue_.empty()) {
        std::optional<Event> event{std::move(queue_.front())};
        queue_.pop_front();
        return event;
      }
      if (now() >= deadline) return std::nullopt;
      awaitChange(pushes_, seen, deadline);
    }
  }

  /// Waits for the oldest event, and fails the test when none comes.
  Event next() {
    std::optional<Event> event = poll(20min);
    if (!event) throw std::runtime_error{"the event never came"};
    return std::move(*event);
  }

 private:
  std::mutex mutex_;
  std::deque<Event> queue_;
  std::atomic<uint32_t> pushes_{0};
};

/// The process's one queue for a kind of event, which a plain function can reach.
template <typename Event>
Events<Event>& events() {
  static Events<Event>& queue = *new Events<Event>;
  return queue;
}

template <typename Record>
std::shared_ptr<Record> copyOf(const Record* record) {
  return record != nullptr ? std::make_shared<Record>(*record) : nullptr;
}

template <typename Record>
struct Delivery {
  int event;
  std::shared_ptr<Record> record;
};

/// A callback for the card-data, PIN, display and camera slots: `record<PINData>`.
template <typename Record>
void record(int event, Record* delivered) {
  events<Delivery<Record>>().push({event, copyOf(delivered)});
}

/// What record<Record> has caught.
template <typename Record>
Events<Delivery<Record>>& deliveries() {
  return events<Delivery<Record>>();
}

struct EmvDelivery {
  int readerType;
  int event;
  std::string data;  ///< As hexadecimal text.
  std::shared_ptr<EMVTransactionData> result;
  std::shared_ptr<EMVCallbackRecord> request;
  int code;
};

/// A callback for the EMV slot; events<EmvDelivery>() has what it caught.
inline void recordEmv(int readerType, int event, const uint8_t* data, int dataLen,
                      EMVTransactionData* result, EMVCallbackRecord* request, int code) {
  events<EmvDelivery>().push(
      {readerType, event, sim::hex(data, dataLen), copyOf(result), copyOf(request), code});
}

}  // namespace nvk::test
