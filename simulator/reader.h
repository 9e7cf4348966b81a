#pragma once

#include <deque>
#include <map>
#include <mutex>

#include "simulator/reply.h"

namespace nvk::sim {

/// A reader played in software. Unless a rule says otherwise it accepts every command at once, with
/// status 00 or ACK and no data. Any thread may call it.
///
/// A rule applies to the requests whose Request::text() begins with its prefix; blanks do not
/// count. The rules of once() come first, oldest first; then those of on(), newest first.
class Reader {
 public:
  /// Runs on the thread that wrote the request.
  using Handler = std::function<Replies(const Request&)>;

  explicit Reader(uint16_t productId);

  uint16_t productId() const { return productId_; }

  void on(std::string_view prefix, Handler handler);
  void on(std::string_view prefix, Replies replies);
  void once(std::string_view prefix, Replies replies);

  /// Sends frames that nothing asked for.
  void push(const Replies& replies);

  /// Lets `good` more reports through and fails the next `count` writes.
  void failWrites(int count = 1, int good = 0);
  void failReads(int count);

  /// What the host has sent since the last call, as Request::text().
  std::vector<std::string> takeRequests();

  /// The same reports, as the host wrote them.
  std::vector<Buffer> takeReports();

  /// Waits for a request with that prefix among those not yet taken. Throws when none comes.
  std::string awaitRequest(std::string_view prefix);

  /// How the host has broken the protocol so far.
  std::vector<std::string> faults() const;
  void addFault(std::string fault);

  // The device's side of hidapi. A handle is good for one plugging.
  uint32_t plugging() const { return plugging_; }
  void losePower();
  int write(uint32_t plugging, const Buffer& report);
  int read(uint32_t plugging, std::span<uint8_t> report, Instant deadline);

 private:
  struct Rule {
    std::string prefix;
    Handler handler;
  };

  std::optional<Request> assemble(const Buffer& report);
  bool addPiece(const Buffer& report);
  Handler handlerFor(const Request& request);
  void send(const Replies& replies, const Request& request);
  void signal();

  const uint16_t productId_;
  const Reports form_;
  std::atomic<uint32_t> plugging_{0};
  std::atomic<uint32_t> changes_{0};

  mutable std::mutex mutex_;
  std::deque<Rule> onceRules_;
  std::deque<Rule> rules_;
  Buffer arriving_;
  std::multimap<Instant, Buffer> outgoing_;
  std::vector<std::string> requests_;
  std::vector<Buffer> reports_;
  std::vector<std::string> faults_;
  int goodWrites_ = 0;
  int failingWrites_ = 0;
  int failingReads_ = 0;
};

}  // namespace nvk::sim
