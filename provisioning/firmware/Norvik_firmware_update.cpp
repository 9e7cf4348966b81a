// Firmware update: the checks, and the choice of the loader.

#include "link/callbacks.h"
#include "link/gate.h"
#include "link/poslog.h"
#include "provisioning/firmware/loaders.h"
#include "support/guarded.h"

using namespace nvk;
using namespace nvk::firmware;

static_assert(sizeof(ScriptRecord) == 300);

namespace {

constexpr ReaderSet kNotUpdatable = kTessolyKb | kRkPads | kDulvex | kEjkReaders | kSolvi | kTz9120;

constexpr int kNoMoreTransitions = -1;

int loadVaq2File(Bytes image, std::string_view name) {
  switch (classifyVaq2File(name)) {
    case Vaq2File::kMainImage: return loadMainImage(image);
    case Vaq2File::kKernel: return loadKernelFile(image, kernelTarget(name));
    case Vaq2File::kCoprocessor: return loadCoprocessorImage(image, coprocessorContent(name));
    case Vaq2File::kMotor: return loadMotorImage(image);
    case Vaq2File::kPackage: return loadPackage(image);
    case Vaq2File::kScript: break;
  }
  return loadScript(image);
}

std::optional<HalvardClass> classFromText(std::string_view text) {
  if (text == "72") return HalvardClass::kStandard;
  if (text == "76") return HalvardClass::kMaxApplication;
  return std::nullopt;
}

/// Empty when no script follows that result.
std::string_view successorOf(const ScriptRecord& script, int result) {
  for (const ScriptTransition& transition : script.transitions) {
    if (transition.result == kNoMoreTransitions) break;
    if (transition.result == result) return fieldText(transition.next);
  }
  return {};
}

}  // namespace

void device_registerFWCallBk(FWCallback callback) { s_pFW_f.set(callback); }

int device_updateFirmware(const uint8_t* image, int imageLen, const char* fileName, int startOption,
                          const uint8_t* startData, int startDataLen) {
  const Bytes content = bytes(image, imageLen);
  const Gate gate =
      Gate{}
          .connected()
          .arguments(!content.empty())
          .excludes(kNotUpdatable, kNotSupported)
          .arguments(fileName != nullptr || !currentReaderIs(kVaq2))
          .arguments(startData != nullptr || startDataLen <= 0 || !currentReaderIs(kHalvard));
  if (gate.refused()) return gate.code();

  return guarded(kFailed, [&] {
    if (gate.is(kHalvard)) {
      return loadHalvardImage(content,
                              {textOf(fileName), startOption, bytes(startData, startDataLen)});
    }
    if (gate.is(kTessolyHid | kTindral)) return loadTessolyImage(content);
    return gate.is(kVaq2) ? loadVaq2File(content, fileName) : loadScript(content);
  });
}

int updateFirmware(const uint8_t* image, int imageLen, const char* classText) {
  const std::optional<HalvardClass> commandClass = classFromText(textOf(classText));
  const Gate gate = Gate{}
                        .connected(kNotConnected.uxa)
                        .serves(kHalvard, kNotSupported.uxa)
                        .arguments(commandClass.has_value());
  if (gate.refused()) return gate.code();

  return guarded(kFailed, [&] { return loadHalvardBlocks(bytes(image, imageLen), *commandClass); });
}

int getNextScript(const ScriptRecord* table, int* current, int count, int result, char* next) {
  if (table == nullptr || current == nullptr || next == nullptr) return kFailed;
  if (*current < 0 || *current >= count) return kFailed;

  const std::string_view name = successorOf(table[*current], result);
  copyCut({next, sizeof(ScriptTransition::next)}, name);
  if (name.empty()) return kOk;

  const auto isNext = [&](const ScriptRecord& script) { return fieldText(script.name) == name; };
  *current = static_cast<int>(std::find_if(table, table + count, isNext) - table);
  if (*current < count) return kOk;
  NVK_LOG("Could not find the Next Script %s\n", next);
  return kFailed;
}
