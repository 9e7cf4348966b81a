// Reference and ticket numbers. They come from a generator of the library's own, which is seeded
// once, so that neither the clock nor an application's srand() can make two of them the same.
#pragma once

#include <string>

namespace nvk::gateway {

/// From `least` up to but without `limit`; `least` when that leaves nothing.
int randomNumber(int least, int limit);

/// Eight digits.
std::string newReferenceNumber();

/// Six digits.
std::string newTicketNumber();

}  // namespace nvk::gateway
