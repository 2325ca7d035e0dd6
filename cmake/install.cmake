# What `cmake --install` puts in place: the header, the shared library with its soname links, the
# tarnwick command, a pkg-config file and a CMake package (find_package(tarnwick) gives
# tarnwick::tarnwick). Both descriptions locate the prefix from where they are installed, so an
# install moved elsewhere, or made with `cmake --install --prefix DIR`, still describes itself.
include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

set(TARNWICK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tarnwick)

install(TARGETS tarnwick EXPORT tarnwickTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/tarnwick.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS tarnwick_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(EXPORT tarnwickTargets NAMESPACE tarnwick:: DESTINATION ${TARNWICK_CMAKE_DIR})
configure_package_config_file(cmake/tarnwickConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/tarnwickConfig.cmake INSTALL_DESTINATION ${TARNWICK_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tarnwickConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tarnwickConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/tarnwickConfigVersion.cmake
  DESTINATION ${TARNWICK_CMAKE_DIR})

# pkg-config: the prefix relative to the .pc file's own folder (${pcfiledir}).
set(TARNWICK_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH TARNWICK_PC_TO_PREFIX /prefix/${TARNWICK_PC_DIR} /prefix)
configure_file(cmake/tarnwick.pc.in ${CMAKE_CURRENT_BINARY_DIR}/tarnwick.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tarnwick.pc DESTINATION ${TARNWICK_PC_DIR})
