// Gives a simulated reader the memory of its two EMV kernels.
#pragma once

#include <memory>

#include "simulator/reader.h"

namespace nvk::sim {

/// What the kernels hold, as upper-case hexadecimal text. A test may fill it beforehand and look at
/// it afterwards, but not while a command is under way.
struct KernelStore {
  using Table = std::map<std::string, std::string>;

  struct Kernel {
    /// By AID: the TLV list or, where a record names its own AID, the whole record.
    Table applications;
    Table keys;  ///< By RID and index: the rest of the record.
    std::string terminalData;

    bool operator==(const Kernel&) const = default;
  };

  Kernel contact;
  Kernel contactless;
  Table groups;  ///< By number: what follows the group item.
  std::string revocations;

  bool operator==(const KernelStore&) const = default;
};

/// Has the reader answer the configuration commands of its dialect from a store. What is not there
/// gives status 60 or NAK F200.
std::shared_ptr<KernelStore> keepKernels(Reader& reader);

}  // namespace nvk::sim
