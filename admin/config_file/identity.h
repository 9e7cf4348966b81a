// The reader's own identity, as a configuration file can have it put into the terminal data.
#pragma once

#include <array>

#include "admin/config_file/description.h"

namespace nvk::config {

/// The serial number (10), a dash, and the kernel's version (9). What is not known is zero.
using Identity = std::array<uint8_t, 20>;

Identity readIdentity();

/// The TLV list with the items that are asked for. A serial number that it holds is replaced.
Data withIdentity(Data tlv, IdentityItems items, const Identity& identity);

}  // namespace nvk::config
