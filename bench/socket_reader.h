// A VAQ2 reader at the far end of a socket, behind hidapi's functions, which make the system calls
// that the real ones make. It accepts every command at once, but never finds a card.
#pragma once

#include <hidapi.h>

namespace nvk::bench {

/// Has the library open the reader for as long as it lives.
class OpenReader {
 public:
  OpenReader();
  OpenReader(const OpenReader&) = delete;
  ~OpenReader();

  hid_device* handle() const;
};

}  // namespace nvk::bench
