/* Per-model plug-in libraries: "lib<short model name>_<category>.so", where the category is a
 * function's name up to its first underscore. The caller frees every text that is returned. */
#ifndef NORVIK_PLUGINS_H
#define NORVIK_PLUGINS_H

#include "api.h"

NVK_BEGIN_DECLS

/** Sets the plug-in folder, from the root; without one the system's search path is used. Returns 0,
 * or 10 for an empty path or one of more than 1023 characters with its slashes. */
NVK_API int setAbsoluteLibraryPath(const char* path);

/** The address of a function in the current reader's plug-in, or 0 when that lacks it; 1 when there
 * is no reader with a short name; 21 when the plug-in cannot be opened. The plug-in stays open. */
NVK_API int64_t getFunction(const char* name);

/** "lib<short model name>_<category>, Version <version>". */
NVK_API char* getLibraryDescription(const char* name, const char* version);

/** The plug-in's file name, or null when there is no reader with a short name. Frees `category`. */
NVK_API char* getLibraryPath(char* category);

/** A function's category; the whole name when it has no underscore. */
NVK_API char* getCommandCategoryFromFunctionName(const char* name);

/** dlopen with lazy binding, dlsym and dlclose. */
NVK_API void* getLoadedLibrary(const char* file);
NVK_API void* getLoadedFunction(void* library, const char* symbol);
NVK_API int unloadLibrary(void* library);

NVK_END_DECLS

#endif
