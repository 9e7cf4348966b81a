// Plays a reader that sends the input as frames, which FE FE separates, to every read of the link.
// The first byte picks the reader and the form of its reports, and the second the caller's room.

#include "NorvikSDK.h"
#include "link/callbacks.h"
#include "link/exchange.h"
#include "simulator/bus.h"
#include "tests/harness/fuzz/target.h"

using namespace nvk;

namespace {

constexpr uint16_t kProducts[] = {sim::product::kTz2140Usb, sim::product::kTessolyHid,
                                  sim::product::kGravikHid};
constexpr sim::Reports kForms[] = {sim::Reports::kZrg, sim::Reports::kUxa, sim::Reports::kEjk};

sim::Replies framesOf(Bytes input, sim::Reports form) {
  constexpr std::array<uint8_t, 2> kSeparator{0xFE, 0xFE};
  sim::Replies frames;
  for (Cursor cursor{input}; !cursor.atEnd(); cursor.consume(kSeparator)) {
    const Bytes rest = cursor.rest();
    const auto size = std::ranges::search(rest, kSeparator).begin() - rest.begin();
    frames.push_back(sim::raw(sim::hex(cursor.take(size))).in(form));
  }
  return frames;
}

void checkDisplayEvent(int /*event*/, LCDEventData* shown) {
  FUZZ_CHECK(shown->screenNameLen == lengthOf(fieldText(shown->screenName)));
  FUZZ_CHECK(shown->objectNameLen == lengthOf(fieldText(shown->objectName)));
  FUZZ_CHECK(inRange(shown->rawFrameLen, 0, lengthOf(shown->rawFrame)));
}

/// Has `fill` store a result in exactly `capacity` bytes, so that the sanitizer sees any beyond.
void checkResult(size_t capacity, auto fill) {
  std::vector<uint8_t> room(capacity);
  int length = lengthOf(room);
  fill(room.data(), &length);
  FUZZ_CHECK(inRange(length, 0, lengthOf(room)));
}

}  // namespace

FUZZ_TARGET(input) {
  Cursor cursor{input};
  const uint8_t choice = cursor.u8();
  const size_t capacity = 4 * cursor.u8() + 1;
  const Bytes sent = cursor.rest();
  for (const auto peel : {CheckAndPeel_UXAPackge, CheckAndPeel_ZRGPackge_WithCmd}) {
    checkResult(capacity,
                [&](uint8_t* out, int* length) { peel(sent.data(), lengthOf(sent), out, length); });
  }

  const sim::Replies frames = framesOf(sent, kForms[(choice & 0x0F) % std::size(kForms)]);
  sim::Reader& reader = sim::plug(kProducts[(choice >> 4) % std::size(kProducts)]);
  reader.on("", frames);
  FUZZ_CHECK(device_init() == 0);
  s_pLCD_f.set(checkDisplayEvent);

  reader.push(frames);
  checkResult(capacity, [](uint8_t* out, int* length) { DoCMD_data_justRead(out, length, 10); });
  reader.push(frames);
  FUZZ_CHECK(readPushedFrame(10ms, capacity).bytes.size() <= capacity);

  SetReadTimeoutInterval(s_husb, 10);
  checkResult(capacity, [](uint8_t* out, int* length) { DoEJKCMD_str("52", out, length); });
  checkResult(capacity, [](uint8_t* out, int* length) { DoUXACMD_str("78", out, length); });
  checkResult(capacity, [](uint8_t* out, int* length) {
    device_SendDataCommandVAQ(0x18, 0x01, nullptr, 0, out, length);
  });

  device_close();
  sim::clearBus();
}
