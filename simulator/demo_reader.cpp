// The reader that scripts/demo preloads under examples/demo.c.

#include "simulator/bus.h"

namespace nvk::sim {
namespace {

[[gnu::constructor]] void plugDemoReader() {
  Reader& reader = plug(product::kTz2140Usb);
  reader.on("29-00", {ok(ascii("TZ2140 simulated v1.00"))});
}

}  // namespace
}  // namespace nvk::sim
