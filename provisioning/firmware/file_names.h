// What the name of a firmware file says about its content.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace nvk::firmware {

enum class Vaq2File { kMainImage, kKernel, kCoprocessor, kMotor, kPackage, kScript };

Vaq2File classifyVaq2File(std::string_view name);

/// The kernel or the device tree that a file replaces.
struct KernelTarget {
  uint8_t id;
  bool isProjectTree;  ///< Such a file goes in smaller blocks and may come wrapped.
};

KernelTarget kernelTarget(std::string_view name);

enum class CoprocessorContent : uint8_t { kFirmware = 0x10, kData = 0x11 };

CoprocessorContent coprocessorContent(std::string_view name);

/// The byte that opens each command of a Halvard update.
enum class HalvardClass : uint8_t { kStandard = 0x72, kMaxApplication = 0x76 };

/// Nothing for a name that no Halvard image has.
std::optional<HalvardClass> halvardClass(std::string_view name);

}  // namespace nvk::firmware
