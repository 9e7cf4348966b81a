// A firmware script: a recorded conversation with the reader, as lines that each end with a NUL.
#pragma once

#include <span>
#include <vector>

#include "link/frames.h"
#include "support/clock.h"

namespace nvk::firmware {

struct ScriptLine {
  enum class Kind {
    kOther,
    kStart,
    kTimeout,  ///< Replies may take `time`.
    kSend,     ///< `command` goes out with `bytes` for its data.
    kLeave,    ///< `command` ends the reader's loader and with it the script. No reply comes.
    kWait,     ///< The last reply should have been the frame in `bytes`.
    kSleep,    ///< The reader restarts, which takes `time`.
    kEnd,
    kBroken,  ///< A "SEND" without a whole frame, or with more data than a command carries.
  };

  Kind kind = Kind::kOther;
  size_t number = 0;   ///< From 1.
  size_t percent = 0;  ///< How much of the script lies before it.
  Millis time = 0ms;
  ZrgCommand command = {};
  std::vector<uint8_t> bytes = {};
};

using ScriptLines = std::span<const ScriptLine>;

std::vector<ScriptLine> parseScript(Bytes script);

/// What follows the first "SLEEP". A script without one is meant for a reader in its loader, whole.
ScriptLines afterRestart(ScriptLines lines);

/// Whether the script comes to its end, "END>" or the command that leaves the loader, before any
/// broken line. One that does not has been cut short, and would leave the reader half updated.
bool isPlayable(ScriptLines lines);

/// Whether the script restarts the reader once at most before its end. An update resumes after the
/// first restart only, so one with a second would stop there at every call and never end.
bool restartsAtMostOnce(ScriptLines lines);

}  // namespace nvk::firmware
