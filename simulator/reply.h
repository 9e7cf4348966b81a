// What a simulated reader can say.
#pragma once

#include <functional>

#include "simulator/wire.h"
#include "support/clock.h"

namespace nvk::sim {

struct Reply {
  std::function<Buffer(const Request&)> frame;
  Millis delay = 0ms;
  Millis reportGap = 0ms;
  std::optional<Reports> form = {};  ///< The reader's own unless given.

  /// Sent that long after the request, or after the reply before it.
  Reply after(Millis time) const { return {frame, time, reportGap, form}; }

  /// With that long between its reports.
  Reply slowly(Millis gap) const { return {frame, delay, gap, form}; }

  Reply in(Reports reports) const { return {frame, delay, reportGap, reports}; }
};

/// In the order in which they are sent. With none, the reader stays silent.
using Replies = std::vector<Reply>;

/// A ZRG reply to the command that was asked: with status 00, or with another.
Reply ok(std::string_view data = "");
Reply status(uint8_t code, std::string_view data = "");

/// A ZRG frame of any command.
Reply zrg(uint8_t command, uint8_t code, std::string_view data = "");

/// 06 and the data, or 15 and the code: bare for an EJK request, else in a UXA frame.
Reply ack(std::string_view data = "");
Reply nak(uint16_t code);

/// A UXA frame of any data.
Reply uxa(std::string_view data);

/// Exactly these bytes.
Reply raw(std::string_view frame);

}  // namespace nvk::sim
