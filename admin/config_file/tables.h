// Replacing the tables of the reader's kernels. Each item is written, read back and compared; the
// console is told of every step and of every difference.
#pragma once

#include "admin/config_file/description.h"
#include "admin/config_file/identity.h"
#include "link/poslog.h"
#include "support/console.h"

namespace nvk::config {

/// Tells the console and the log of a step.
inline void announce(const std::string& step, Origin origin = {}) {
  print("%s\n", step.c_str());
  if (isLogged(NVK_LOG_TEXT)) logText(origin, "%s\n", step.c_str());
}

// These go on past an item that the reader does not take, and then return false.

[[nodiscard]] bool writeTerminalData(const Data& tlv);
[[nodiscard]] bool replaceContactKeys(const std::vector<Data>& keys);
[[nodiscard]] bool replaceContactApplications(const std::vector<ContactApplication>& applications);
[[nodiscard]] bool replaceContactlessKeys(const std::vector<Data>& keys);
[[nodiscard]] bool replaceGroups(const std::vector<Group>& groups, IdentityItems items,
                                 const Identity& identity);
[[nodiscard]] bool replaceRevocations(const Revocations& revocations);

// An application names its group: it goes before the groups are replaced, and comes after.
void removeContactlessApplications();
[[nodiscard]] bool writeContactlessApplications(
    const std::vector<ContactlessApplication>& applications);

}  // namespace nvk::config
