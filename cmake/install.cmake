# Installs the libraries with their version links, the public headers, the
# tool, a CMake package with imported targets bmpgrid::tessivo and
# bmpgrid::mosarel, and a pkg-config file for each library.
include(CMakePackageConfigHelpers)

set(BMPGRID_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/bmpgrid")

install(TARGETS tessivo mosarel EXPORT bmpgridTargets
        LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
        ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
        RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
        PUBLIC_HEADER DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(TARGETS bmpgrid RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

install(EXPORT bmpgridTargets NAMESPACE bmpgrid:: DESTINATION "${BMPGRID_CMAKE_DIR}")
configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/bmpgridConfig.cmake.in"
                              "${PROJECT_BINARY_DIR}/bmpgridConfig.cmake"
                              INSTALL_DESTINATION "${BMPGRID_CMAKE_DIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/bmpgridConfigVersion.cmake"
                                 COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/bmpgridConfig.cmake" "${PROJECT_BINARY_DIR}/bmpgridConfigVersion.cmake"
        DESTINATION "${BMPGRID_CMAKE_DIR}")

# pkg-config files, with the prefix filled in when installing so that
# `cmake --install --prefix` gets files that point at where it installed.
foreach(lib tessivo mosarel)
  if(lib STREQUAL "tessivo")
    set(description "Cut a 24- or 32-bit BMP picture into a grid of piece files")
  else()
    set(description "Join a grid of BMP piece files into one picture, straight or tilted")
  endif()
  install(CODE "
    set(CMAKE_INSTALL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    set(PC_NAME \"${lib}\")
    set(PC_DESCRIPTION \"${description}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/cmake/library.pc.in\"
                   \"${PROJECT_BINARY_DIR}/pkgconfig/${lib}.pc\" @ONLY)
    file(INSTALL \"${PROJECT_BINARY_DIR}/pkgconfig/${lib}.pc\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\")
  ")
endforeach()

# The tool's manual page and bash completion.
install(FILES "${PROJECT_SOURCE_DIR}/doc/bmpgrid.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${PROJECT_SOURCE_DIR}/doc/bmpgrid.bash" DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
        RENAME bmpgrid)
