#pragma once

#include <span>

#include "norvik/certificates.h"
#include "support/bytes.h"

namespace nvk {

/// Fills the records from the data of the reader's reply. False at the first field that runs past
/// the data or does not fit its record.
[[nodiscard]] bool parseSigningRequest(Bytes data, std::span<CSRField> fields);

}  // namespace nvk
