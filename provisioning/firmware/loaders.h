// The loaders. Each parses the whole image before it sends its first command, runs on the caller's
// thread, and returns the result of device_updateFirmware. An image that is refused changes
// nothing: no flag, no timeout and no callback, so that an update under way can still be finished.
#pragma once

#include <string_view>

#include "provisioning/firmware/file_names.h"
#include "support/bytes.h"

namespace nvk::firmware {

/// What a Halvard is told before the image.
struct HalvardStart {
  std::string_view fileName;
  int option;
  Bytes data;
};

int loadHalvardImage(Bytes image, const HalvardStart& start);

/// The same for a reader that has had the start command.
int loadHalvardBlocks(Bytes image, HalvardClass commandClass);

int loadTessolyImage(Bytes image);

int loadMainImage(Bytes image);
int loadKernelFile(Bytes image, KernelTarget target);
int loadCoprocessorImage(Bytes image, CoprocessorContent content);
int loadMotorImage(Bytes image);
int loadPackage(Bytes image);

int loadScript(Bytes script);

}  // namespace nvk::firmware
