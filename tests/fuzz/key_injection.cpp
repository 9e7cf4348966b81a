/*
 * Runs the input through the key-injection parsers and bounds the size of what they return by the
 * text it came from.
 */
#include "provisioning/rki/messages.h"
#include "tests/harness/fuzz/target.h"

using namespace nvk;

FUZZ_TARGET(input) {
  if (const auto text = rki::certificateText(input)) FUZZ_CHECK(text->size() <= 2 * input.size());

  const auto rest = rki::afterMarker(asText(input), 1);
  if (!rest) return;
  if (const auto data = rki::elementBytes(*rest)) FUZZ_CHECK(2 * data->size() < rest->size());
  if (const auto instruction = rki::parseInstruction(*rest)) {
    FUZZ_CHECK(instruction->value.size() == 32 && !instruction->data.empty());
    // Two hex digits make one byte.
    FUZZ_CHECK(instruction->dataText.size() == 2 * instruction->data.size());
  }
}
