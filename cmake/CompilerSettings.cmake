# Language levels, warnings and instrumentation, for every target of the project.

option(NVK_WERROR "Treat compiler warnings as errors" ON)
option(NVK_FUZZ "Link the fuzz targets with libFuzzer (needs clang)" OFF)
set(NVK_SANITIZE "" CACHE STRING "Sanitizers to build with, as for -fsanitize=")

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

set(CMAKE_C_STANDARD 99)
set(CMAKE_C_EXTENSIONS OFF)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

add_compile_options(
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Wformat-security
  -Wmissing-declarations -fstack-protector-strong $<$<BOOL:${NVK_WERROR}>:-Werror>
  # GCC 12 reports overlaps that cannot happen inside std::string's operator+.
  $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-restrict>)

if(NVK_SANITIZE)
  add_compile_options(-fsanitize=${NVK_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=${NVK_SANITIZE})
endif()
if(NVK_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

find_package(Threads REQUIRED)
