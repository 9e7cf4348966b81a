#pragma once

#include "link/exchange.h"

namespace nvk::rki {

/// The reader that an injection was started on. The service makes its keys for that one alone, so
/// once it has been unplugged, closed or deselected, every command fails instead of going to
/// another.
class Reader {
 public:
  explicit Reader(int type) : type_(type) {}

  bool is(ReaderSet readers) const { return readers.has(type_); }

  ZrgReply exchange(ZrgCommand command, Bytes data = {}, const ZrgOptions& options = {}) const {
    return isGone() ? ZrgReply{kFailed} : exchangeZrg(command, data, options);
  }

  UxaReply exchange(Bytes uxaCommand) const {
    return isGone() ? UxaReply{kFailed} : exchangeUxa(uxaCommand);
  }

 private:
  bool isGone() const { return link_.isLost() || device_getCurrentDeviceType() != type_; }

  int type_;
  LinkWatch link_;
};

/// Whether a reply came with all the data that it announces, whatever its status.
inline bool isWhole(const ZrgReply& reply) { return reply.ok() && reply.frame().isComplete(); }

}  // namespace nvk::rki
