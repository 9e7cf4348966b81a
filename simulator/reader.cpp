#include "simulator/reader.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "simulator/bus.h"

namespace nvk::sim {
namespace {

constexpr Millis kPatience = 60s;

Reports reportFormOf(uint16_t productId) {
  using namespace product;
  constexpr uint16_t kUxa[] = {kTessolyHid, kTessolyKb, kTessolyS, kTessolyTtk, kHalvardPro,
                               kTindral,    kRk7,       kRk7 + 1,  kRk9};
  if (std::ranges::count(kUxa, productId) != 0) return Reports::kUxa;
  return productId >= kGravikHid && productId <= kGravikKb + 1 ? Reports::kEjk : Reports::kZrg;
}

std::string withoutBlanks(std::string_view text) {
  std::string kept{text};
  std::erase(kept, ' ');
  return kept;
}

Reader::Handler always(Replies replies) {
  return [replies = std::move(replies)](const Request&) { return replies; };
}

Replies accept(const Request& request) {
  const bool acknowledges = request.framing == Framing::kUxa || request.framing == Framing::kEjk;
  return {acknowledges ? ack() : ok()};
}

}  // namespace

Reader::Reader(uint16_t productId) : productId_(productId), form_(reportFormOf(productId)) {}

void Reader::on(std::string_view prefix, Handler handler) {
  const std::lock_guard lock{mutex_};
  rules_.push_front({withoutBlanks(prefix), std::move(handler)});
}

void Reader::on(std::string_view prefix, Replies replies) {
  on(prefix, always(std::move(replies)));
}

void Reader::once(std::string_view prefix, Replies replies) {
  const std::lock_guard lock{mutex_};
  onceRules_.push_back({withoutBlanks(prefix), always(std::move(replies))});
}

void Reader::push(const Replies& replies) { send(replies, {}); }

void Reader::failWrites(int count, int good) {
  const std::lock_guard lock{mutex_};
  goodWrites_ = good;
  failingWrites_ = count;
}

void Reader::failReads(int count) {
  const std::lock_guard lock{mutex_};
  failingReads_ = count;
}

std::vector<std::string> Reader::takeRequests() {
  const std::lock_guard lock{mutex_};
  return std::exchange(requests_, {});
}

std::vector<Buffer> Reader::takeReports() {
  const std::lock_guard lock{mutex_};
  return std::exchange(reports_, {});
}

std::string Reader::awaitRequest(std::string_view prefix) {
  const std::string wanted = withoutBlanks(prefix);
  for (const Instant deadline = now() + kPatience; now() < deadline;) {
    const uint32_t seen = changes_;
    {
      const std::lock_guard lock{mutex_};
      for (const std::string& request : requests_) {
        if (withoutBlanks(request).starts_with(wanted)) return request;
      }
    }
    awaitChange(changes_, seen, deadline);
  }
  throw std::runtime_error{"the host never sent " + std::string{prefix}};
}

std::vector<std::string> Reader::faults() const {
  const std::lock_guard lock{mutex_};
  return faults_;
}

void Reader::addFault(std::string fault) {
  const std::lock_guard lock{mutex_};
  faults_.push_back(std::move(fault));
}

void Reader::losePower() {
  {
    const std::lock_guard lock{mutex_};
    ++plugging_;
    arriving_.clear();
    outgoing_.clear();
  }
  signal();
}

int Reader::write(uint32_t plugging, const Buffer& report) {
  std::unique_lock lock{mutex_};
  if (plugging != plugging_) return -1;
  if (failingWrites_ > 0 && goodWrites_-- <= 0) {
    --failingWrites_;
    arriving_.clear();
    return -1;
  }

  reports_.push_back(report);
  if (const std::optional<Request> request = assemble(report)) {
    const Handler handler = handlerFor(*request);
    requests_.push_back(request->text());
    lock.unlock();
    send(handler(*request), *request);
  }
  return static_cast<int>(report.size());
}

int Reader::read(uint32_t plugging, std::span<uint8_t> report, Instant deadline) {
  for (;;) {
    const uint32_t seen = changes_;
    std::unique_lock lock{mutex_};
    if (plugging != plugging_) return -1;
    if (failingReads_ > 0) {
      --failingReads_;
      return -1;
    }

    const Instant due = outgoing_.empty() ? Instant::max() : outgoing_.begin()->first;
    if (due <= now()) {
      const Buffer next = std::move(outgoing_.extract(outgoing_.begin()).mapped());
      const size_t count = std::min(next.size(), report.size());
      std::copy_n(next.begin(), count, report.begin());
      return static_cast<int>(count);
    }
    lock.unlock();
    if (now() >= deadline) return 0;
    awaitChange(changes_, seen, std::min(due, deadline));
  }
}

/// Returns whether the report's marker says that the frame ends here.
bool Reader::addPiece(const Buffer& report) {
  const auto expect = [&](bool holds) {
    if (!holds) faults_.push_back("malformed report " + hex(report));
    return holds;
  };
  if (form_ == Reports::kEjk) {
    const bool hasReportId = productId_ != product::kGravikKb;
    if (expect(hasReportId ? report.size() == 9 && report[0] == 0 : report.size() == 8)) {
      arriving_.insert(arriving_.end(), report.end() - 8, report.end());
    }
    return false;
  }

  if (!expect(report.size() == 64)) return false;
  const uint8_t marker = report[0];
  const int count = form_ == Reports::kUxa ? marker & 0x7F : 63;
  if (form_ == Reports::kUxa) {
    if (!expect(marker == 0xBF || marker <= 63)) return false;
  } else {
    expect(arriving_.empty() ? marker == 1 || marker == 2 : marker == 3 || marker == 4);
  }
  arriving_.insert(arriving_.end(), report.begin() + 1, report.begin() + 1 + count);
  return form_ == Reports::kUxa ? marker <= 63 : marker == 1 || marker == 4;
}

std::optional<Request> Reader::assemble(const Buffer& report) {
  const bool ended = addPiece(report);
  if (!ended && form_ != Reports::kEjk) return std::nullopt;

  std::optional<Request> request = parseRequest(arriving_);
  if (!request && !ended) return std::nullopt;
  if (!request) {
    while (form_ == Reports::kZrg && !arriving_.empty() && arriving_.back() == 0) {
      arriving_.pop_back();
    }
    request = Request{.frame = arriving_, .data = arriving_};
  }
  if (!request->checkValuesHold) faults_.push_back("bad check value in " + hex(request->frame));
  arriving_.clear();
  return request;
}

Reader::Handler Reader::handlerFor(const Request& request) {
  const std::string text = withoutBlanks(request.text());
  const auto applies = [&](const Rule& rule) { return text.starts_with(rule.prefix); };

  if (const auto rule = std::ranges::find_if(onceRules_, applies); rule != onceRules_.end()) {
    Handler handler = std::move(rule->handler);
    onceRules_.erase(rule);
    return handler;
  }
  const auto rule = std::ranges::find_if(rules_, applies);
  return rule != rules_.end() ? rule->handler : accept;
}

void Reader::send(const Replies& replies, const Request& request) {
  {
    const std::lock_guard lock{mutex_};
    Instant due = now();
    for (const Reply& reply : replies) {
      due += reply.delay - reply.reportGap;
      for (Buffer& report : inputReports(reply.frame(request), reply.form.value_or(form_))) {
        due += reply.reportGap;
        outgoing_.emplace(due, std::move(report));
      }
    }
  }
  signal();
}

void Reader::signal() {
  ++changes_;
  announceChange(changes_);
}

}  // namespace nvk::sim
