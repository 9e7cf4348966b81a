#include "link/gate.h"

#include "support/console.h"

namespace nvk {

int cannotProcess(int readerType) {
  print("Can't process %s\n", getDeviceType(readerType));
  return kNoSuchCommand;
}

}  // namespace nvk
