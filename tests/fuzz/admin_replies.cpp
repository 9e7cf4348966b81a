// Plays a reader that answers every administration query with the input. The first byte picks the
// query and the second the room for its result; FE FE separates the frames of a ZRG reply.

#include "NorvikSDK.h"
#include "link/flags.h"
#include "simulator/bus.h"
#include "support/cursor.h"
#include "tests/harness/fuzz/target.h"

using namespace nvk;
using namespace nvk::sim::product;

namespace {

// One administration call brought to a common signature, with the reader it is meant for.
struct Query {
  uint16_t product;
  int (*run)(uint8_t* out, int* length);
};

// Lets a query that writes characters stand in the table as a plain function pointer.
template <auto query>
int text(uint8_t* out, int* length) {
  return query(reinterpret_cast<char*>(out), length);
}

int list(char* out, int* length) { return device_listDirectory("d", 1, 0, 0, out, length); }

int readSd(uint8_t* out, int* length) {
  return device_readFileFromSD("d", 1, "f", 1, 0, 4001, out, length);
}

// The file details go to a local array; only the last buffer is measured against the fuzzed room.
int queryFile(char* out, int* length) {
  std::array<uint8_t, 6> info;
  int infoLen = lengthOf(info);
  int exists = 0;
  return device_queryFile("d", 1, "f", 1, &exists, info.data(), &infoLen, out, length);
}

// These calls fill numbers rather than a buffer, so the length stays as it was. The single | does
// not short-circuit, so a failure in one call does not skip the others.
int readNumbers(uint8_t*, int*) {
  uint32_t word = 0;
  uint8_t byte = 0;
  return device_getTamperStatus(&word) | device_getDeviceMemoryUsageInfo(&word, &word, &word) |
         device_getCameraParameters(&byte, &byte);
}

int readFreeSpace(uint8_t*, int*) {
  int number = 0;
  return device_getDriveFreeSpace(&number, &number);
}

const Query kQueries[] = {
    {kHalvardPro, text<device_getFirmwareVersion_Len>},
    {kHalvardPro, text<config_getSerialNumber_Len>},
    {kHalvardPro, device_pollCardReader_Len},
    {kHalvardPro,
     [](uint8_t* out, int* size) { return device_getHalvardProKSN_Len(0, out, size); }},
    {kTindral, device_getKeyStatus_old},
    {kGravikHid, text<device_getFirmwareVersion_Len>},
    {kGravikHid, text<config_getSerialNumber_Len>},
    {kTz2140Usb, text<device_getFirmwareVersion_Len>},
    {kTz2140Usb, text<config_getSerialNumber_Len>},
    {kTz2140Usb, device_getRTCDateTime},
    {kTz9120, readFreeSpace},
    {kVaq2, readNumbers},
    {kVaq2, text<list>},
    {kVaq2, readSd},
    {kVaq2, text<queryFile>},
};

// A UXA reader acknowledges with the whole input. For ZRG, 00 41 FE FE 0B becomes two frames:
// status 00 with data 41, then status 0B without data.
sim::Replies repliesTo(const sim::Request& request, Bytes input) {
  if (request.framing != sim::Framing::kZrg) return {sim::ack(sim::hex(input))};

  constexpr std::array<uint8_t, 2> kSeparator{0xFE, 0xFE};
  sim::Replies frames;
  for (Cursor cursor{input}; !cursor.atEnd(); cursor.consume(kSeparator)) {
    const uint8_t status = cursor.u8();
    const Bytes rest = cursor.rest();
    // Without another separator the search ends at the end of the input, and the last frame takes
    // the rest.
    const auto size = std::ranges::search(rest, kSeparator).begin() - rest.begin();
    frames.push_back(sim::status(status, sim::hex(cursor.take(size))));
  }
  return frames;
}

}  // namespace

FUZZ_TARGET(input) {
  Cursor cursor{input};
  const Query& query = kQueries[cursor.u8() % std::size(kQueries)];
  // From 1 to 256 bytes, so the result often fails to fit but the buffer is never empty.
  std::vector<uint8_t> room(cursor.u8() + 1);

  sim::plug(query.product).on("", [reply = cursor.rest()](const sim::Request& request) {
    return repliesTo(request, reply);
  });
  device_setVAQ2DevicesConfigs(sim::kDeviceList.data(), lengthOf(sim::kDeviceList));
  FUZZ_CHECK(device_init() == 0);
  isTZ7190 = true;

  int length = lengthOf(room);
  query.run(room.data(), &length);
  // The return code is ignored because a bad reply may well fail; the length must stay inside the
  // room either way.
  FUZZ_CHECK(inRange(length, 0, lengthOf(room)));

  // The next input may pick another reader, so both the connection and the simulated bus are
  // cleared.
  device_close();
  sim::clearBus();
}
