# What `cmake --install <build> --prefix P` puts where (with VELKO_INSTALL, on at the top
# level), and the two Debian packages made from it (`cpack -G DEB` in the build folder):
#
#   P/bin                    the programs users run (velko_install_program): velko-editor,
#                            velko-showcase, velko-viewer, velko-bench, velko-player,
#                            velko-package, velko-island and velko-gltf-render   [velko]
#   P/share/man/man1         their manual pages, made from their --help          [velko]
#   P/share/applications     desktop entries of velko-editor and velko-viewer    [velko]
#   P/share/icons/hicolor    the engine's icon                                   [velko]
#   P/share/velko            the data root of an installed program (engine/core/files.h finds
#                            it from the program's own folder, <bin>/../share/velko): the
#                            shaders, the content the repository ships (and the Atelier's
#                            models when fetched) and the editor's brand artwork [velko]
#   P/share/doc/velko        copyright and changelog; the API reference when built
#                            (cmake/velko_docs.cmake)                           [velko]
#   P/<libdir>               libvelko.a (the engine) and libvelko_shell.a (the application
#                            shell; libvelkod.a and libvelko_shelld.a from a Debug build),
#                            cmake/Velko (find_package(Velko), Velko::engine and Velko::shell,
#                            velko_package_game),
#                            pkgconfig/velko.pc                                  [libvelko-dev]
#   P/include/velko          the public headers at their paths from the repository's root
#                            (velko/engine/core/math.h, velko/apps/shell/app.h) [libvelko-dev]
#
# <libdir> is lib/<multiarch> on Debian (lib/x86_64-linux-gnu). scripts/install_check.sh
# installs a build, builds the examples against it, runs the installed programs from an empty
# folder, and checks both packages' files (tests/install/package_files.txt) and lintian.

include(CMakePackageConfigHelpers)

set(VELKO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Velko)
set(VELKO_DATA_DIR ${CMAKE_INSTALL_DATADIR}/velko)
# Install components: one per Debian package.
set(VELKO_PROGRAMS_COMPONENT programs)  # velko
set(VELKO_DEV_COMPONENT dev)            # libvelko-dev

# --- Programs, their manual pages, desktop entries and icon ---
get_property(VELKO_INSTALLED_PROGRAMS GLOBAL PROPERTY VELKO_INSTALLED_PROGRAMS)
if(VELKO_INSTALLED_PROGRAMS)
  install(TARGETS ${VELKO_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT ${VELKO_PROGRAMS_COMPONENT})
  # Each program's page from its own --help and --version, at build time (a program whose
  # help does not have the layout fails the build); compressed as Debian wants them.
  if(NOT CMAKE_CROSSCOMPILING)
    find_program(VELKO_GZIP gzip)
    set(pages "")
    foreach(program IN LISTS VELKO_INSTALLED_PROGRAMS)
      set(page ${PROJECT_BINARY_DIR}/man/${program}.1.gz)
      add_custom_command(
        OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program} -DOUTPUT=${page}
                -DDATE=${VELKO_RELEASE_DATE} "-DSEE_ALSO=${VELKO_INSTALLED_PROGRAMS}" -DGZIP=${VELKO_GZIP}
                -P ${PROJECT_SOURCE_DIR}/cmake/velko_man_page.cmake
        DEPENDS ${program} ${PROJECT_SOURCE_DIR}/cmake/velko_man_page.cmake
        COMMENT "Manual page of ${program}"
        VERBATIM)
      list(APPEND pages ${page})
    endforeach()
    add_custom_target(velko_manual_pages ALL DEPENDS ${pages})
    install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${VELKO_PROGRAMS_COMPONENT})
  endif()
  foreach(entry velko-editor velko-viewer)
    if(entry IN_LIST VELKO_INSTALLED_PROGRAMS)
      install(FILES ${PROJECT_SOURCE_DIR}/packaging/${entry}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
              COMPONENT ${VELKO_PROGRAMS_COMPONENT})
    endif()
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/docs/brand/velko-engine-icon-64.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps RENAME velko-engine.png
          COMPONENT ${VELKO_PROGRAMS_COMPONENT})
endif()

# --- Data ---
# The folder tree of the repository's data root, so that the same search finds it.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/engine/shaders DESTINATION ${VELKO_DATA_DIR}/engine
        COMPONENT ${VELKO_PROGRAMS_COMPONENT})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/content DESTINATION ${VELKO_DATA_DIR} COMPONENT ${VELKO_PROGRAMS_COMPONENT})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/brand DESTINATION ${VELKO_DATA_DIR}/docs COMPONENT ${VELKO_PROGRAMS_COMPONENT}
        FILES_MATCHING PATTERN "*.png")

# --- Copyright and changelog, one set per package ---
# The changelog names the maintainer the packages are built with.
set(VELKO_PACKAGE_MAINTAINER "The Velko Engine authors <maintainers@velko-engine.org>" CACHE STRING
    "Maintainer of the Debian packages (and their changelog's signer): \"Name <address>\"")
set(VELKO_PACKAGE_HOMEPAGE "" CACHE STRING "Homepage of the Debian packages (none when empty)")
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${PROJECT_BINARY_DIR}/package/changelog @ONLY)
find_program(VELKO_GZIP gzip)
if(VELKO_GZIP)
  # -n: no name or time stamp inside, so every build writes the same bytes.
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/package/changelog.gz
                     COMMAND ${VELKO_GZIP} -9nc ${PROJECT_BINARY_DIR}/package/changelog >
                             ${PROJECT_BINARY_DIR}/package/changelog.gz
                     DEPENDS ${PROJECT_BINARY_DIR}/package/changelog
                     COMMENT "Compressing the packages' changelog")
  add_custom_target(velko_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/package/changelog.gz)
  set(VELKO_CHANGELOG ${PROJECT_BINARY_DIR}/package/changelog.gz)
else()
  set(VELKO_CHANGELOG ${PROJECT_BINARY_DIR}/package/changelog)
endif()
foreach(package velko libvelko-dev)
  set(component ${VELKO_PROGRAMS_COMPONENT})
  if(package STREQUAL "libvelko-dev")
    set(component ${VELKO_DEV_COMPONENT})
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${VELKO_CHANGELOG}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

# --- Libraries and the CMake package ---
# An installed program includes the headers from <prefix>/include/velko (see Public headers),
# "engine/core/math.h" or <velko/engine/core/math.h>, whatever the prefix.
target_include_directories(velko PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/velko>
                                        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS velko velko_shell EXPORT VelkoTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT ${VELKO_DEV_COMPONENT})
# One file per build type (VelkoTargets-release.cmake, VelkoTargets-debug.cmake): a Debug and a
# Release build installed into one prefix give a game the library of its own build type.
install(EXPORT VelkoTargets NAMESPACE Velko:: DESTINATION ${VELKO_CMAKE_DIR} COMPONENT ${VELKO_DEV_COMPONENT})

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
get_property(extra_dev_packages GLOBAL PROPERTY VELKO_DEV_PACKAGES_EXTRA)
list(APPEND VELKO_DEV_PACKAGES ${extra_dev_packages})
# Games package themselves with velko_package_game (cmake/VelkoPackageGame.cmake), which runs the
# installed velko-package (of the programs' package).
set(VELKO_PACKAGE_TOOL ${CMAKE_INSTALL_BINDIR}/velko-package)
include(${PROJECT_SOURCE_DIR}/cmake/VelkoPackageGame.cmake)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/VelkoPackageGame.cmake DESTINATION ${VELKO_CMAKE_DIR}
        COMPONENT ${VELKO_DEV_COMPONENT})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VelkoConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/package/VelkoConfig.cmake
                              INSTALL_DESTINATION ${VELKO_CMAKE_DIR} PATH_VARS VELKO_DATA_DIR VELKO_PACKAGE_TOOL)
# 0.x: a game asks for the minor version it was written against.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/VelkoConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/VelkoConfig.cmake ${PROJECT_BINARY_DIR}/package/VelkoConfigVersion.cmake
        DESTINATION ${VELKO_CMAKE_DIR} COMPONENT ${VELKO_DEV_COMPONENT})

# pkg-config. No public header includes a third-party header, so a compile line needs the
# engine's include folder alone, and the libraries the engine links are named by their link
# flags beside the engine's own (both are static libraries: any link needs them). They are no
# Requires or Requires.private: pkg-config would put their include folders on every compile
# line, and its --static would ask for their own static dependencies, which Debian does not ship
# (libsndfile's codecs, ...). The prefix is found from the file's own folder, so a moved
# install still works. The library names are the build type's (a Debug build's end in "d").
set(VELKO_PC_LIBS "")
foreach(dependency IN LISTS VELKO_PKG_DEPENDENCIES)
  string(REGEX REPLACE "\\|.*" "" name "${dependency}")
  foreach(flag IN LISTS VELKO_${name}_LDFLAGS VELKO_${name}_LDFLAGS_OTHER)
    string(REGEX REPLACE "^-L" "" dir "${flag}")
    if(NOT flag IN_LIST VELKO_PC_LIBS AND NOT (flag MATCHES "^-L" AND dir IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES))
      list(APPEND VELKO_PC_LIBS "${flag}")
    endif()
  endforeach()
endforeach()
# Libraries without a pkg-config file, linked by name (meshoptimizer).
get_property(named_libs GLOBAL PROPERTY VELKO_PC_LIBS)
list(APPEND VELKO_PC_LIBS ${named_libs})
list(JOIN VELKO_PC_LIBS " " VELKO_PC_LIBS)
file(RELATIVE_PATH VELKO_PC_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" VELKO_PC_PREFIX "${VELKO_PC_PREFIX}")
set(VELKO_PC_ENGINE "$<TARGET_FILE_BASE_NAME:velko>")
set(VELKO_PC_SHELL "$<TARGET_FILE_BASE_NAME:velko_shell>")
configure_file(${PROJECT_SOURCE_DIR}/cmake/velko.pc.in ${PROJECT_BINARY_DIR}/package/velko.pc.in @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/package/velko-$<CONFIG>.pc INPUT ${PROJECT_BINARY_DIR}/package/velko.pc.in)
install(FILES ${PROJECT_BINARY_DIR}/package/velko-$<CONFIG>.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        RENAME velko.pc COMPONENT ${VELKO_DEV_COMPONENT})

# --- Public headers ---
# The list is cmake/velko_public_headers.cmake's (a subproject's include folder has the same).
foreach(header ${VELKO_PUBLIC_HEADERS})
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${header})
  get_filename_component(folder ${relative} DIRECTORY)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velko/${folder} COMPONENT ${VELKO_DEV_COMPONENT})
endforeach()

# --- The Debian packages ---
# Made only where the engine is the project itself (a parent project keeps its own CPack) and
# the programs are built.
if(NOT PROJECT_IS_TOP_LEVEL OR NOT VELKO_INSTALLED_PROGRAMS)
  return()
endif()
set(CPACK_PACKAGE_NAME velko)
set(CPACK_PACKAGE_VENDOR "The Velko Engine authors")
set(CPACK_PACKAGE_CONTACT "${VELKO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELKO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VELKO_PACKAGE_HOMEPAGE}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # <package>_<version>_<architecture>.deb
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${VELKO_PROGRAMS_COMPONENT} ${VELKO_DEV_COMPONENT})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Descriptions: a summary that does not start with the package's name, then the long text in
# lines of at most 80 columns.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME velko)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION graphics)
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION "real-time 3D engine: level editor, model viewer and tools
Velko Engine is a real-time 3D engine with a deferred, physically based
OpenGL 3.3 renderer, rigid-body physics, positional audio, glTF 2.0 import,
a text level format and an immediate-mode interface.
.
This package holds its programs: velko-editor, the level editor;
velko-viewer, a glTF 2.0 model viewer; velko-showcase, a studio interior built
in code; velko-bench, the renderer's benchmark; velko-island and
velko-gltf-render, which render headless to PNG files. Every program runs
headless with --headless, on Mesa's software rasteriser where there is no GPU.")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libvelko-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION "real-time 3D engine library and application shell (development files)
Velko Engine is a real-time 3D engine with a deferred, physically based
OpenGL 3.3 renderer, rigid-body physics, positional audio, glTF 2.0 import,
a text level format and an immediate-mode interface.
.
This package holds what a game built on the engine needs: the engine and its
application shell as static libraries, their headers under /usr/include/velko,
the CMake package (find_package(Velko), targets Velko::engine and
Velko::shell) and velko.pc for pkg-config.")
# velko: the run-time libraries come from the programs themselves: dpkg-shlibdeps reads them
# as cpack starts (cmake/velko_cpack.cmake). CPack's own shlibdeps option would do the same,
# but it first runs `file` on every packaged file, one process pair each, which took most of
# the package's time. The GL driver is not among the libraries: the programs reach it through
# libEGL's vendor files, and a headless run needs Mesa's software rasteriser.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "libegl-mesa0, libgl1-mesa-dri")
# libvelko-dev: what find_package(Velko) and a static link need right after the install: the
# programs' package (the data root), pkg-config (the CMake package finds the libraries through
# it) and the development packages of the libraries the engine links.
list(JOIN VELKO_DEV_PACKAGES ", " velko_dev_depends)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "velko (= ${PROJECT_VERSION}), pkg-config | pkgconf, ${velko_dev_depends}")
set(CPACK_DEBIAN_DEV_PACKAGE_RECOMMENDS "cmake (>= 3.25), g++ (>= 4:12)")
set(VELKO_PACKAGE_PROGRAMS "")
foreach(program ${VELKO_INSTALLED_PROGRAMS})
  list(APPEND VELKO_PACKAGE_PROGRAMS "$<TARGET_FILE:${program}>")
endforeach()
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/package/velko_cpack_programs.cmake
     CONTENT "set(VELKO_PACKAGE_PROGRAMS \"${VELKO_PACKAGE_PROGRAMS}\")\n")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/velko_cpack.cmake)
set(CPACK_VELKO_PROGRAMS_FILE ${PROJECT_BINARY_DIR}/package/velko_cpack_programs.cmake)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
