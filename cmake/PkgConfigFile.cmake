# Installs NAME.pc from NAME.pc.in. Its paths are relative to the file itself, so that
# `cmake --install --prefix` gives a usable one.
function(install_pkg_config template)
  cmake_path(GET template STEM LAST_ONLY name)
  file(RELATIVE_PATH pc_to_include ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
       ${CMAKE_INSTALL_FULL_INCLUDEDIR})
  configure_file(${template} ${name} @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
