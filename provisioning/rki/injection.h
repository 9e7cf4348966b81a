// A key injection: three stages, in each of which the reader's data are posted to the service and
// the service's answer is handed to the reader.
#pragma once

#include <string>

#include "norvik/rki.h"
#include "provisioning/rki/reader.h"

namespace nvk::rki {

struct Order {
  Reader reader;
  bool isProduction;
  std::string ownUrl;  ///< What device_setRKI_URL has set, if anything.
};

/// Runs it to its end, with progress lines on the way. The caller holds a PollerHandOff.
RKIResult inject(const Order& order);

}  // namespace nvk::rki
