// Filling a PINData from the data of a pad's answer. Each function stores what the data and the
// fields have room for, and says whether that was everything.
#pragma once

#include "norvik/pin.h"
#include "support/bytes.h"

namespace nvk {

/// Fills one field of the record and its length.
[[nodiscard]] bool storeField(MutableBytes field, int32_t& length, Bytes value);

/// From the ACK on.
[[nodiscard]] bool readHalvardPin(Bytes data, PINData& record);

/// The answer to a PIN capture: a byte that is not used, then KSN and PIN block as text.
[[nodiscard]] bool readCapturedPin(Bytes data, PINData& record);

/// The TZ9120's online PIN: a block of the given size, then the KSN as bytes or as text.
[[nodiscard]] bool readOnlinePin(Bytes data, size_t blockSize, PINData& record);

/// The TZ9120's keyed card.
[[nodiscard]] bool readKeyedPan(Bytes data, PINData& record);

}  // namespace nvk
