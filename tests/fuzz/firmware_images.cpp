// The binary images: whatever a parser accepts can be sent in full, from within the image.

#include "provisioning/firmware/images.h"
#include "tests/harness/fuzz/target.h"

using namespace nvk;
using namespace nvk::firmware;

namespace {

void checkBlocks(const Blocks& blocks, Bytes image) {
  // The blocks must be a view into the image itself, not into a copy; an empty view may point
  // anywhere.
  FUZZ_CHECK(blocks.all.empty() ||
             (blocks.all.data() >= image.data() &&
              std::to_address(blocks.all.end()) <= image.data() + image.size()));
  size_t total = 0;
  for (size_t index = 0; index < blocks.count(); ++index) total += blocks[index].size();
  // The blocks together must cover the view exactly: with 10 bytes and a blockSize of 4, the sizes
  // add up to 10 and the remainder stays below 4.
  FUZZ_CHECK(total == blocks.all.size() && blocks.remainder().size() < blocks.blockSize);
}

void checkRecords(const RecordImage& records, Bytes image) {
  // Records start after the first 64 bytes and must follow one another without a gap, so next
  // tracks where each has to begin.
  const uint8_t* next = image.data() + 64;
  for (size_t index = 0; index < records.count(); ++index) {
    const Bytes content = records[index].content;
    FUZZ_CHECK(content.empty() || content.data() == next);
    // The first two records and the last may have other sizes; of five records, those at 2 and 3
    // must be full.
    FUZZ_CHECK(index < 2 || index + 1 == records.count() || content.size() == records.recordSize);
    next += content.size();
  }
  FUZZ_CHECK(next <= image.data() + image.size());
}

}  // namespace

FUZZ_TARGET(input) {
  if (const auto image = parseHalvardImage(input)) {
    // Head and body split the whole input: 300 bytes give a head of 256 and a body of 44.
    FUZZ_CHECK(image->head.size() == 256 && image->body.all.size() == input.size() - 256);
    checkBlocks(image->body, input);
  }
  if (const auto image = parseTessolyImage(input)) {
    checkRecords(image->records, input);
    const Bytes reply = image->records.tail;
    // The tail stands in for a loader's reply: one shorter than 25 bytes must never be found
    // suitable.
    FUZZ_CHECK(!suitsLoader(*image, reply) || reply.size() >= 25);
  }
  if (const auto records = parseMainImage(input)) checkRecords(*records, input);

  for (const bool variant : {false, true}) {
    if (const auto blocks = parseKernelFile(input, {0, variant})) checkBlocks(*blocks, input);
    if (const auto blocks = parseCoprocessorImage(input, variant)) checkBlocks(*blocks, input);
  }

  const auto parsed = parsePackage(input);
  if (const auto* package = std::get_if<Package>(&parsed)) {
    FUZZ_CHECK(package->identity.size() == 68);
    checkBlocks(package->blocks, input);
  }
}
