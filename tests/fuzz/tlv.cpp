/*
 * Checks the TLV functions on arbitrary bytes: the count, a round trip through parsing and
 * writing, and the split into plain, masked and encrypted entries.
 */
#include <vector>

#include "tests/harness/fuzz/card_checks.h"

using namespace nvk;

namespace {

constexpr int kCapacity = 8;

struct List {
  std::vector<TLVEntry> entries{kCapacity};
  // Goes into a parser as the room in entries and comes back as the number filled.
  int count = kCapacity;
};

List parsed(Bytes stream) {
  List list;
  TLV_getTags(stream.data(), lengthOf(stream), list.entries.data(), &list.count);
  test::checkEntries(list.entries, list.count);
  return list;
}

std::vector<uint8_t> written(const List& list) {
  // Allows each entry the size of a whole TLVEntry; length then shrinks the stream to what was
  // written.
  std::vector<uint8_t> stream(kCapacity * sizeof(TLVEntry));
  int length = lengthOf(stream);
  TLV_generateTLVData(list.entries.data(), list.count, stream.data(), &length);
  stream.resize(length);
  return stream;
}

}  // namespace

FUZZ_TARGET(input) {
  FUZZ_CHECK(inRange(TLV_getCount(input.data(), lengthOf(input)), 0, lengthOf(input)));

  // What was parsed survives being written and parsed again.
  const List list = parsed(input);
  const std::vector<uint8_t> stream = written(list);
  FUZZ_CHECK(TLV_getCount(stream.data(), lengthOf(stream)) == list.count);
  // Compares the second writing with the first, not with the input, whose bytes may differ from
  // the written form.
  FUZZ_CHECK(written(parsed(stream)) == stream);

  List plain;
  List masked;
  List encrypted;
  processTLV(input.data(), lengthOf(input), plain.entries.data(), &plain.count,
             masked.entries.data(), &masked.count, encrypted.entries.data(), &encrypted.count);
  for (const List* kind : {&plain, &masked, &encrypted})
    test::checkEntries(kind->entries, kind->count);
}
