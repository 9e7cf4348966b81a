#pragma once

#include "link/codes.h"
#include "link/poslog.h"
#include "support/hex.h"
#include "support/payload.h"

namespace nvk {

/// The bytes of a command that a caller gave as hexadecimal text; a last odd digit is ignored.
/// A text that is null or has any other character gives none, which every exchange refuses with 4.
inline Payload commandFromHex(const char* hex) {
  const std::string_view text = textOf(hex);
  Payload command;
  command.resize(text.size() / 2);
  if (!readHex(text, command.room().first(command.size()))) {
    NVK_LOG("--Fail ! %d\n", kBadArgument.uxa);
    command.clear();
  }
  return command;
}

}  // namespace nvk
