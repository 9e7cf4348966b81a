#include "provisioning/signing_request.h"

#include "support/cursor.h"

static_assert(sizeof(CSRField) == 204);

namespace nvk {

bool parseSigningRequest(Bytes data, std::span<CSRField> fields) {
  Cursor cursor{data};
  for (CSRField& field : fields) {
    const Bytes text = cursor.take(cursor.be16());
    if (!cursor.ok() || text.size() >= sizeof field.text) return false;
    field.length = copyCut(field.text, asText(text));
  }
  return true;
}

}  // namespace nvk
