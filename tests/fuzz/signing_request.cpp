/*
 * Parses the input as a signing request and checks the bounds of its fields, even after a failed
 * parse.
 */
#include "provisioning/signing_request.h"

#include "tests/harness/fuzz/target.h"

using namespace nvk;

FUZZ_TARGET(input) {
  std::array<CSRField, NVK_CSR_FIELD_COUNT> fields{};
  const bool whole = parseSigningRequest(input, fields);
  size_t consumed = 0;
  for (const CSRField& field : fields) {
    FUZZ_CHECK(inRange(field.length, 0, 199) && field.text[field.length] == '\0');
    // A field of 5 characters takes 7 bytes.
    consumed += 2 + field.length;
  }
  FUZZ_CHECK(!whole || consumed <= input.size());
}
