// The answers of the key-injection service, and what it is sent of a VAQ2 reader's certificates.
// Each function gives nothing for input that is malformed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/bytes.h"

namespace nvk::rki {

/// "NORVIK01" for stage 1. It begins the stage's post.
std::string stagePrefix(int stage);

/// What follows the marker with which the service accepts a stage.
std::optional<std::string_view> afterMarker(std::string_view answer, int stage);

/// The bytes whose digits run up to the next closing tag; a last odd digit is ignored, and so is
/// whatever follows the first `mostDigits` characters.
std::optional<std::vector<uint8_t>> elementBytes(std::string_view text,
                                                 size_t mostDigits = SIZE_MAX);

/// What follows the marker in an answer for a VAQ2 reader.
struct Instruction {
  std::string_view value;     ///< 32 characters, which matter in the first stage only.
  std::string_view dataText;  ///< The command data as the service wrote them.
  std::vector<uint8_t> data;  ///< Never empty.
};

std::optional<Instruction> parseInstruction(std::string_view text);

/// The certificates in a VAQ2 reader's data as hexadecimal text, two of them joined by ';'.
std::optional<std::string> certificateText(Bytes data);

}  // namespace nvk::rki
