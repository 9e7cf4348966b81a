// Decoding what a reader's EMV kernel asks of the cardholder.
#pragma once

#include <optional>

#include "link/frames.h"
#include "norvik/emv.h"
#include "support/hex.h"

namespace nvk::emv {

enum class RequestForm {
  kZrg,      ///< A whole frame.
  kUxa,      ///< The data of a frame.
  kHalvard,  ///< The same.
};

// How the requests begin. The ZRG display request is among the link's notices.
constexpr ZrgCommand kZrgPinRequest{0x61, 0x02};
constexpr ZrgCommand kZrgSwipeRequest{0x61, 0x03};
constexpr ZrgCommand kZrgPinNotice{0x61, 0x04};
constexpr auto kUxaDisplayRequest = "49 72 01"_hex;
constexpr auto kUxaSwipeRequest = "49 72 03"_hex;
constexpr auto kHalvardDisplayRequest = "27 46 B0"_hex;
constexpr auto kHalvardSwipeRequest = "27 46 03"_hex;

/// Those three bytes and a length, which is not relied on.
constexpr size_t kUxaRequestHeaderSize = 5;

/// Nothing, and a line in the log, for a request that runs past its frame or overflows a field.
std::optional<EMVCallbackRecord> decodeRequest(Bytes frame, RequestForm form);

bool isMenu(const EMVCallbackRecord& request);

/// Whether the reader falls silent until the cardholder has acted.
bool awaitsCardholder(const EMVCallbackRecord& request);

}  // namespace nvk::emv
