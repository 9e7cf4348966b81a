#pragma once

#include <string>

#include "link/callbacks.h"
#include "link/poslog.h"

namespace nvk::rki {

/// Tells the log and the application a line of the conversation.
inline void reportProgress(const std::string& line) {
  NVK_LOG("%s\n", line.c_str());
  s_pRKI_f(RKI_RESULT_PROGRESS, line.c_str());
}

}  // namespace nvk::rki
