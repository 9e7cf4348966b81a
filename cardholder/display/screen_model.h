// What the operations on a VAQ2 reader's own display have in common.
#pragma once

#include "link/command_gates.h"

namespace nvk {

/// In pass-through the reader takes no command for itself.
inline Gate vaq2DisplayGate(bool goodArguments = true) {
  return zrgCommandGate(kVaq2)
      .require(!RK9PassThroughModeOn, kNoSuchCommand)
      .arguments(goodArguments);
}

/// A caller's name or text: exactly the bytes given, a NUL among them too. Empty for a null pointer
/// or a negative length.
inline std::string_view exactText(const char* text, int length) {
  return asText(bytes(reinterpret_cast<const uint8_t*>(text), length));
}

}  // namespace nvk
