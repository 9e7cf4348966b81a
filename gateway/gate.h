#pragma once

#include "link/gate.h"

namespace nvk::gateway {

/// The opening checks of every request and forward. The codes are the same on all readers.
inline Gate idleReaderGate() {
  return Gate{}.connected(kNotConnected.zrg).noCardRead(kSwipeBusy.zrg).noEmv(kEmvBusy.zrg);
}

}  // namespace nvk::gateway
