// The AID lists, and the two other small parsers that write into a caller's buffer.

#include <vector>

#include "NorvikSDK.h"
#include "tests/harness/fuzz/target.h"

using namespace nvk;

namespace {

// The vector holds exactly capacity elements, so a write beyond them leaves its storage. The
// length goes in as the capacity and comes back as the amount written.
template <typename Element>
void checkWriter(int capacity, auto write) {
  std::vector<Element> room(capacity);
  int length = capacity;
  write(room.data(), &length);
  FUZZ_CHECK(length <= capacity);
}

}  // namespace

FUZZ_TARGET(input) {
  const uint8_t* data = input.data();
  const int size = lengthOf(input);

  // Four elements force the cramped case; the input's own size scales with the data.
  for (const int capacity : {4, size}) {
    checkWriter<char>(capacity,
                      [&](char* out, int* length) { getAidStrings(data, size, out, length); });
    checkWriter<char>(capacity, [&](char* out, int* length) {
      getAidStringsCheckContact(data, size, AID_FILTER_CONTACT, out, length);
    });
    checkWriter<uint8_t>(
        capacity, [&](uint8_t* out, int* length) { getAIDTags(data, size, "A1", out, length); });
    checkWriter<char>(capacity,
                      [&](char* out, int* length) { processHalvardGUID(data, size, out, length); });
  }
  // getData works in place, so the buffer holds the input beforehand and its length serves both
  // ways.
  checkWriter<uint8_t>(size, [&](uint8_t* buffer, int* length) {
    std::ranges::copy(input, buffer);
    getData(buffer, length);
  });
}
