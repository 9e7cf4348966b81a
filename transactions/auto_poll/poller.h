// The thread that listens to a reader between commands. link/scopes.h has its flags and its stop.
#pragma once

namespace nvk {

/// Starts it, unless it runs or no reader is open. Returns 0, or 10 after telling the console that
/// `operation` has no thread.
int startAutoPoll(const char* operation);

}  // namespace nvk
