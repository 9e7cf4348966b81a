# libNorvikSDK: one object library for each folder, the shared library, and its installation.

include(CMakePackageConfigHelpers)

find_package(PkgConfig REQUIRED)
pkg_check_modules(HIDAPI REQUIRED IMPORTED_TARGET hidapi-hidraw)

# From the bottom up: a folder may include the internal headers of those before it only.
set(NVK_FOLDERS support link transactions emv cardholder admin provisioning gateway)

add_library(nvk_headers INTERFACE)
target_include_directories(nvk_headers INTERFACE
  ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include ${HIDAPI_INCLUDE_DIRS})
target_link_libraries(nvk_headers INTERFACE Threads::Threads ${CMAKE_DL_LIBS})

# The clock stands apart, so that the tests can link one of their own in its place.
add_library(nvk_system_clock OBJECT support/system_clock.cpp)
target_link_libraries(nvk_system_clock PUBLIC nvk_headers)

set(NVK_OBJECTS "")
foreach(folder IN LISTS NVK_FOLDERS)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/system_clock\\.cpp$")
  if(sources)
    add_library(nvk_${folder} OBJECT ${sources})
    target_link_libraries(nvk_${folder} PUBLIC nvk_headers)
    list(APPEND NVK_OBJECTS nvk_${folder})
    # What a folder needs beyond its sources.
    include(${folder}/build.cmake OPTIONAL)
  endif()
endforeach()

add_library(NorvikSDK SHARED)
add_library(NorvikSDK::NorvikSDK ALIAS NorvikSDK)
target_link_libraries(NorvikSDK PRIVATE ${NVK_OBJECTS} nvk_system_clock PkgConfig::HIDAPI)
target_include_directories(NorvikSDK INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set_target_properties(NorvikSDK PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
  LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/exports.map)
target_link_options(NorvikSDK PRIVATE
  LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/exports.map
  # An application's own getData or base64_encode must not replace ours.
  LINKER:-Bsymbolic-functions
  # Detached workers may outlive a dlclose.
  LINKER:-z,nodelete)
if(NOT NVK_SANITIZE)
  target_link_options(NorvikSDK PRIVATE LINKER:--no-undefined)
endif()

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/NorvikSDK)
install(TARGETS NorvikSDK EXPORT NorvikSDK)
install(DIRECTORY include/ TYPE INCLUDE)
install(EXPORT NorvikSDK NAMESPACE NorvikSDK:: FILE NorvikSDKConfig.cmake DESTINATION ${package_dir})
write_basic_package_version_file(NorvikSDKConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/NorvikSDKConfigVersion.cmake DESTINATION ${package_dir})
install_pkg_config(cmake/NorvikSDK.pc.in)
