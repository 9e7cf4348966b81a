// The reader that scripts/demo preloads under examples/demo.c, with a cardholder who is quick.

#include <cstdlib>

#include "simulator/bus.h"
#include "simulator/chip_card.h"

namespace nvk::sim {
namespace {

constexpr Millis kCardholder = 300ms;

/// A card whose track 2 comes masked.
Reply card(std::string_view track) {
  return ok("01 FFEE12 0A" + std::string{chip::kKsn} + "FFEE14 A1" + be(track.size(), 1) +
            ascii(track))
      .after(kCardholder);
}

/// With DEMO_CHIP_DECLINES set, the chip card declines the sale at its completion; with
/// DEMO_CHIP_DECLINES_OFFLINE, before any host is asked. With DEMO_CHIP_SWIPED a swipe answers the
/// start of a chip sale.
[[gnu::constructor]] void plugDemoReader() {
  Reader& reader = plug(product::kTz2140Usb);
  playChipCard(reader, ChipDialect::kZrg,
               {.declinesAtCompletion = std::getenv("DEMO_CHIP_DECLINES") != nullptr,
                .declinesOffline = std::getenv("DEMO_CHIP_DECLINES_OFFLINE") != nullptr});
  reader.on("29-00", {ok(ascii("TZ2140 simulated v1.00"))});
  reader.on("09-03", {ok("0000 16" + ascii("TZ2140 simulated v1.00"))});
  reader.on("02-40", {card(";5413********0045=2912***********?")});
  reader.on("02-40 1E 9F02", {card(";4761********0010=2812***********?")});
  reader.on("62-01",
            {ok(), ok("00" + ascii(chip::kKsn) + ascii("0123456789ABCDEF")).after(kCardholder)});
  if (std::getenv("DEMO_CHIP_SWIPED") != nullptr) {
    reader.on("60-10", {card(";5413********0045=2912***********?")});
  }
}

}  // namespace
}  // namespace nvk::sim
