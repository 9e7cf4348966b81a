#include "simulator/reply.h"

namespace nvk::sim {
namespace {

Reply inFramingOfRequest(std::string data) {
  return {[data = std::move(data)](const Request& request) {
    return unhex(request.framing == Framing::kEjk ? data : uxaFrame(data));
  }};
}

}  // namespace

Reply ok(std::string_view data) { return status(0, data); }

Reply status(uint8_t code, std::string_view data) {
  return {[code, text = std::string{data}](const Request& request) {
    return unhex(zrgFrame(request.command, code, text));
  }};
}

Reply zrg(uint8_t command, uint8_t code, std::string_view data) {
  return raw(zrgFrame(command, code, data));
}

Reply ack(std::string_view data) { return inFramingOfRequest("06" + std::string{data}); }

Reply nak(uint16_t code) { return inFramingOfRequest("15" + be(code)); }

Reply uxa(std::string_view data) { return raw(uxaFrame(data)); }

Reply raw(std::string_view frame) {
  return {[bytes = unhex(frame)](const Request&) { return bytes; }};
}

}  // namespace nvk::sim
