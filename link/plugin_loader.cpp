#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "link/codes.h"
#include "norvik/plugins.h"
#include "support/bytes.h"
#include "support/guarded.h"
#include "support/scope_exit.h"
#include "support/shared.h"

using namespace nvk;

namespace {

constexpr size_t kLongestFolder = 1023;
constexpr const char* kLibrarySuffix = ".so";

Shared<std::string> absoluteLibraryPath;

/// Empty when there is no current reader with a short name.
std::string modelName() {
  std::array<char, 12> name;
  return std::string{textOf(getCurrentDeviceName(name.data()))};
}

std::string categoryOf(std::string_view function) {
  return std::string{function.substr(0, function.find('_'))};
}

std::string libraryName(const std::string& category) {
  return "lib" + modelName() + '_' + category;
}

std::string libraryFile(const std::string& category) {
  return absoluteLibraryPath.load() + libraryName(category) + kLibrarySuffix;
}

}  // namespace

int setAbsoluteLibraryPath(const char* path) {
  if (textOf(path).empty()) return kFailed;
  return guarded(kFailed, [&] {
    std::string folder = path;
    if (!folder.starts_with('/')) folder.insert(0, 1, '/');
    if (!folder.ends_with('/')) folder += '/';
    if (folder.size() > kLongestFolder) return kFailed;
    absoluteLibraryPath.store(std::move(folder));
    return kOk;
  });
}

int64_t getFunction(const char* name) {
  if (name == nullptr) return 0;
  return guarded(SDK_RESULT_MISSING_PLUGIN, [&]() -> int64_t {
    if (modelName().empty()) return kNotConnected.uxa;
    void* const library = getLoadedLibrary(libraryFile(categoryOf(name)).c_str());
    if (library == nullptr) return SDK_RESULT_MISSING_PLUGIN;
    return reinterpret_cast<intptr_t>(getLoadedFunction(library, name));
  });
}

char* getLibraryDescription(const char* name, const char* version) {
  if (name == nullptr || version == nullptr) return nullptr;
  return guarded(nullptr, [&] {
    return strdup((libraryName(categoryOf(name)) + ", Version " + version).c_str());
  });
}

char* getLibraryPath(char* category) {
  if (category == nullptr) return nullptr;
  const ScopeExit release{[&] { std::free(category); }};
  return guarded(nullptr, [&] {
    return modelName().empty() ? nullptr : strdup(libraryFile(category).c_str());
  });
}

char* getCommandCategoryFromFunctionName(const char* name) {
  return name != nullptr ? strndup(name, std::strcspn(name, "_")) : nullptr;
}

void* getLoadedLibrary(const char* file) {
  return file != nullptr ? dlopen(file, RTLD_LAZY) : nullptr;
}

void* getLoadedFunction(void* library, const char* symbol) {
  return library != nullptr && symbol != nullptr ? dlsym(library, symbol) : nullptr;
}

int unloadLibrary(void* library) { return library != nullptr ? dlclose(library) : -1; }
