// The thread that listens to the reader from the moment it takes on a step to that step's result.
#pragma once

#include <optional>

#include "link/codes.h"
#include "link/scopes.h"

namespace nvk::emv {

/// What a start or a step holds while it talks to the reader, and then hands to the thread.
struct StepScopes {
  LinkWatch link = {};
  CancelWatch cancel = {};
  PollerHandOff handOff{};
  std::optional<ReadTimeoutScope> timeout = {};

  /// A wait for the reader's answer that a cancel ended gives 8 / 150; any other result stays.
  int unlessCancelled(int result) const {
    return result == kFailed && cancel.sawCancel() ? kEmvBusy.onCurrentReader() : result;
  }
};

/// Raises s_stopThread and starts the thread; one that was still listening ends without an event.
/// Returns 0, or 10 with everything undone.
[[nodiscard]] int startListener(StepScopes scopes);

/// Returns once no cancel is under way.
void awaitEndOfCancel();

}  // namespace nvk::emv
