#include "provisioning/firmware/file_names.h"

#include <algorithm>
#include <array>

#include "support/text.h"

namespace nvk::firmware {
namespace {

constexpr size_t kHalvardNameLength = 20;

constexpr uint8_t kContactKernel = 0;
constexpr uint8_t kProjectTree = 0x31;

struct KernelMark {
  std::string_view text;
  uint8_t id;
};

/// The first that a name contains decides.
constexpr auto kKernelMarks = std::to_array<KernelMark>({
    {"ct", kContactKernel},
    {"ppse", 1},
    {"vcps", 2},
    {"mchip", 3},
    {"dpass", 4},
    {"amex", 5},
    {"interac", 6},
    {"cup", 7},
    {"jcb", 8},
    {"apvas", 9},
    {"smarttap", 10},
    {"scrp", 11},
    {"_dt_sec_", 0x30},
    {"_dt_prj_", kProjectTree},
});

bool isCoprocessorFile(std::string_view name) {
  const std::string lower = lowerCase(name);
  return contains(lower, "rt1050") || contains(lower, "ext_fw") || contains(lower, "ext_dt");
}

}  // namespace

Vaq2File classifyVaq2File(std::string_view name) {
  if (!contains(name, ".fm")) return contains(name, ".pk") ? Vaq2File::kPackage : Vaq2File::kScript;
  if (isCoprocessorFile(name)) return Vaq2File::kCoprocessor;
  if (contains(name, "_Motor_")) return Vaq2File::kMotor;
  if (contains(name, "_l2") || contains(name, "_DT_")) return Vaq2File::kKernel;
  return Vaq2File::kMainImage;
}

KernelTarget kernelTarget(std::string_view name) {
  const std::string lower = lowerCase(name);
  const auto* const mark = std::ranges::find_if(
      kKernelMarks, [&](const KernelMark& candidate) { return contains(lower, candidate.text); });
  const uint8_t id = mark != kKernelMarks.end() ? mark->id : kContactKernel;
  return {id, id == kProjectTree && !contains(lower, "_ext_")};
}

CoprocessorContent coprocessorContent(std::string_view name) {
  return contains(lowerCase(name), "ext_dt") ? CoprocessorContent::kData
                                             : CoprocessorContent::kFirmware;
}

std::optional<HalvardClass> halvardClass(std::string_view name) {
  if (name.size() != kHalvardNameLength || !name.starts_with("HJ ")) return std::nullopt;
  return name.starts_with("HJ MAX APP V") ? HalvardClass::kMaxApplication : HalvardClass::kStandard;
}

}  // namespace nvk::firmware
