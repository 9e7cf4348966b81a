// What the auto-poll thread makes of the frames that a reader sends unasked.
#pragma once

#include "support/bytes.h"

namespace nvk {

enum class Pushed { kDeviceMessage, kCardInserted, kOther };

/// Hands a notice or a card to the callback that it is meant for.
Pushed deliverPushedFrame(Bytes frame);

}  // namespace nvk
