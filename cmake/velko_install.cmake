# What `cmake --install <build> --prefix P` puts where, and the Debian package made from it
# (`cpack -G DEB` in the build folder):
#
#   P/bin                 velko-editor, velko-showcase, velko-viewer, velko-bench and the two
#                         small programs a user runs, velko-island and velko-gltf-render
#   P/lib                 the engine library (libvelko.a) and the application shell's
#                         (libvelko_shell.a); lib/cmake/Velko, the CMake package
#                         (find_package(Velko): Velko::engine, Velko::shell); lib/pkgconfig/velko.pc
#   P/include             the public headers, at their paths from the repository's root
#                         (engine/core/math.h, apps/shell/app.h, ...)
#   P/share/velko         the data root of an installed program (engine/core/files.h finds it
#                         from the program's own folder, <bin>/../share/velko): the shaders, the
#                         content the repository ships (and the Atelier's models when fetched)
#                         and the editor's brand artwork
#
# scripts/install_check.sh installs a build, builds examples/hello_velko against it, runs the
# installed programs from an empty folder and lists the package's files against
# scripts/install_files.txt.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VELKO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Velko)
set(VELKO_DATA_DIR ${CMAKE_INSTALL_DATADIR}/velko)

# --- Programs ---
set(VELKO_INSTALLED_PROGRAMS velko-editor velko-showcase velko-viewer velko-bench velko-island velko-gltf-render)
install(TARGETS ${VELKO_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# --- Libraries and the CMake package ---
set_target_properties(velko PROPERTIES EXPORT_NAME engine)
set_target_properties(velko_shell PROPERTIES EXPORT_NAME shell)
install(TARGETS velko velko_shell EXPORT VelkoTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT VelkoTargets NAMESPACE Velko:: DESTINATION ${VELKO_CMAKE_DIR})
# The same names inside this tree, so a program can move between the two unchanged.
add_library(Velko::engine ALIAS velko)
add_library(Velko::shell ALIAS velko_shell)

# The pkg-config libraries the engine links (velko_find_pkg), for the package to find again.
get_property(VELKO_PKG_DEPENDENCIES GLOBAL PROPERTY VELKO_PKG_DEPENDENCIES)
set(VELKO_PKG_MODULES "")
set(VELKO_DEV_PACKAGES "")
foreach(dependency IN LISTS VELKO_PKG_DEPENDENCIES)
  string(REPLACE "|" ";" fields "${dependency}")
  list(GET fields 1 debian)
  list(GET fields 2 modules)
  string(APPEND VELKO_PKG_MODULES " ${modules}")
  list(APPEND VELKO_DEV_PACKAGES "${debian}")
endforeach()
string(STRIP "${VELKO_PKG_MODULES}" VELKO_PKG_MODULES)
# Libraries without a pkg-config file, linked by name.
get_property(VELKO_PC_LIBS GLOBAL PROPERTY VELKO_PC_LIBS)
list(JOIN VELKO_PC_LIBS " " VELKO_PC_LIBS)
get_property(extra_dev_packages GLOBAL PROPERTY VELKO_DEV_PACKAGES_EXTRA)
list(APPEND VELKO_DEV_PACKAGES ${extra_dev_packages})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VelkoConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/package/VelkoConfig.cmake
                              INSTALL_DESTINATION ${VELKO_CMAKE_DIR} PATH_VARS VELKO_DATA_DIR)
# 0.x: a game asks for the minor version it was written against.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/VelkoConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/VelkoConfig.cmake ${PROJECT_BINARY_DIR}/package/VelkoConfigVersion.cmake
        DESTINATION ${VELKO_CMAKE_DIR})

# pkg-config: the libraries are static, so their dependencies are Requires, not Requires.private.
# The prefix is found from the file's own folder, so a moved install still works.
file(RELATIVE_PATH VELKO_PC_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" VELKO_PC_PREFIX "${VELKO_PC_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/velko.pc.in ${PROJECT_BINARY_DIR}/package/velko.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/velko.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# --- Public headers ---
# Every module's headers but the folder-private ones: *_internal.h and any header built on one
# (the level format's field tables); of the renderer only its public face (renderer_internal.h
# and the passes' own headers stay inside engine/render); the shell's.
set(VELKO_RENDER_PUBLIC_HEADERS renderer.h settings.h gpu_timer.h scene_submit.h shader_library.h)
foreach(module ${VELKO_MODULES})
  if(module STREQUAL "render")
    list(TRANSFORM VELKO_RENDER_PUBLIC_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/engine/render/ OUTPUT_VARIABLE headers)
  else()
    file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/engine/${module}/*.h)
  endif()
  set(public "")
  foreach(header ${headers})
    file(STRINGS ${header} private_includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*_internal\\.h\"")
    if(NOT header MATCHES "_internal\\.h$" AND NOT private_includes)
      list(APPEND public ${header})
    endif()
  endforeach()
  install(FILES ${public} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/engine/${module})
endforeach()
file(GLOB shell_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/apps/shell/*.h)
install(FILES ${shell_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/apps/shell)

# --- Data ---
# The folder tree of the repository's data root, so that the same search finds it.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/engine/shaders DESTINATION ${VELKO_DATA_DIR}/engine)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/content DESTINATION ${VELKO_DATA_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/brand DESTINATION ${VELKO_DATA_DIR}/docs FILES_MATCHING PATTERN "*.png")

# --- Debian package ---
set(CPACK_PACKAGE_NAME velko)
set(CPACK_PACKAGE_VENDOR "Velko Engine")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Velko Engine: a real-time 3D engine, its editor and programs")
set(CPACK_PACKAGE_DESCRIPTION "velko-editor, velko-showcase, velko-viewer and velko-bench, with the engine \
library, its headers and CMake and pkg-config files for building a program on it.")
set(VELKO_PACKAGE_MAINTAINER "Velko Engine developers <velko-engine@localhost>" CACHE STRING
    "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELKO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # velko_<version>_<architecture>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The run-time libraries come from the programs themselves: dpkg-shlibdeps reads them as cpack
# starts (cmake/velko_cpack.cmake). CPack's own shlibdeps option would do the same, but it
# first runs `file` on every packaged file, one process pair each, which took most of the
# package's time. The GL driver is not among the libraries: the programs reach it through
# libEGL's vendor files, and a headless run needs Mesa's software rasteriser.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libegl-mesa0, libgl1-mesa-dri")
set(VELKO_PACKAGE_PROGRAMS "")
foreach(program ${VELKO_INSTALLED_PROGRAMS})
  list(APPEND VELKO_PACKAGE_PROGRAMS "$<TARGET_FILE:${program}>")
endforeach()
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/package/velko_cpack_programs.cmake
     CONTENT "set(VELKO_PACKAGE_PROGRAMS \"${VELKO_PACKAGE_PROGRAMS}\")\n")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/velko_cpack.cmake)
set(CPACK_VELKO_PROGRAMS_FILE ${PROJECT_BINARY_DIR}/package/velko_cpack_programs.cmake)
# What building a program against the installed engine needs.
list(JOIN VELKO_DEV_PACKAGES ", " CPACK_DEBIAN_PACKAGE_SUGGESTS)
string(PREPEND CPACK_DEBIAN_PACKAGE_SUGGESTS "cmake, g++ (>= 4:12), pkg-config, ")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
