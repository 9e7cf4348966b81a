# 7.85 is the first to take a list of allowed protocols by name.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl>=7.85)
target_link_libraries(nvk_provisioning PUBLIC PkgConfig::CURL)
