# Helpers for the engine's module layout.
#
# Each folder under engine/ is an object library velko_<folder>; the static library `velko`
# bundles the objects of every module and is what programs, tests and benchmarks link.
# A test or tool may link a subset of modules (MODULES) while the rest of the tree is in
# flux; third-party libraries a module needs are attached with velko_module_link().
set(VELKO_MODULES "")  # the engine's folders, in order (velko_module)

function(velko_module name)
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/engine/${name}/*.cpp)
  if(NOT srcs)
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)  # an empty module still exists
  endif()
  add_library(velko_${name} OBJECT ${srcs})
  target_include_directories(velko_${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_compile_options(velko_${name} PRIVATE ${VELKO_WARNINGS})
  set_target_properties(velko_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  set(VELKO_MODULES ${VELKO_MODULES} ${name} PARENT_SCOPE)
endfunction()

# velko_find_pkg(<NAME> <Debian package> <pkg-config modules>...): a third-party library the
# engine links, found through pkg-config as the imported target PkgConfig::VELKO_<NAME>. The
# installed CMake package finds each one again the same way (cmake/VelkoConfig.cmake.in), so a
# game links what the engine was built with.
function(velko_find_pkg name debian)
  pkg_check_modules(VELKO_${name} REQUIRED IMPORTED_TARGET ${ARGN})
  string(REPLACE ";" " " modules "${ARGN}")
  set_property(GLOBAL APPEND PROPERTY VELKO_PKG_DEPENDENCIES "${name}|${debian}|${modules}")
endfunction()

# velko_module_link(<module> <libs>...): third-party libraries used inside one module.
# They are private to the module's sources and linked into everything that links `velko`.
function(velko_module_link name)
  target_link_libraries(velko_${name} PRIVATE ${ARGN})
  set_property(GLOBAL APPEND PROPERTY VELKO_LINK_${name} ${ARGN})
endfunction()

function(_velko_link_modules target)
  foreach(m ${ARGN})
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:velko_${m}>)
    get_property(libs GLOBAL PROPERTY VELKO_LINK_${m})
    target_link_libraries(${target} PRIVATE ${libs})
  endforeach()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${target} PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
endfunction()

function(velko_engine_library)
  set(objs "")
  foreach(m ${VELKO_MODULES})
    list(APPEND objs $<TARGET_OBJECTS:velko_${m}>)
    add_dependencies(velko_${m} velko_generated)
  endforeach()
  add_library(velko STATIC ${objs})
  # Headers are included by their path from the repository's root ("engine/core/math.h"),
  # which is the install's include/velko folder (cmake/velko_install.cmake adds it, and the
  # include folder above it for <velko/engine/core/math.h>). Where the engine is the project,
  # its programs, tests and tools reach every header of the tree (internal ones too) through
  # the library; as a subproject the library gives a game the installed layout alone
  # (velko_subproject_includes, cmake/velko_public_headers.cmake).
  if(PROJECT_IS_TOP_LEVEL)
    target_include_directories(velko PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
                                            $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/generated>)
  else()
    velko_subproject_includes()
  endif()
  target_compile_features(velko PUBLIC cxx_std_20)
  target_link_libraries(velko PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
  # The third-party libraries are the modules' own: no engine header includes theirs, so a
  # program linking `velko` links them (a static library's private dependencies reach its
  # users as link-only items) without their include folders on its compile lines.
  foreach(m ${VELKO_MODULES})
    get_property(libs GLOBAL PROPERTY VELKO_LINK_${m})
    if(libs)
      target_link_libraries(velko PRIVATE ${libs})
    endif()
  endforeach()
  velko_package_library(velko engine)
endfunction()

# velko_package_library(<target> <name>): a library of the CMake package, Velko::<name> in the
# build tree as in an install; a Debug build's file has a "d" after its name, so that a Debug
# and a Release install share a prefix (each with its own export).
function(velko_package_library target name)
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name} DEBUG_POSTFIX d)
  add_library(Velko::${name} ALIAS ${target})
endfunction()

# velko_install_program(<target>): a program users run, installed with its manual page (made
# at build time from its --help, engine/core/command_line.h) and packaged in `velko`. Nothing
# without VELKO_INSTALL; cmake/velko_install.cmake writes the rules.
function(velko_install_program target)
  set_property(GLOBAL APPEND PROPERTY VELKO_INSTALLED_PROGRAMS ${target})
endfunction()

# velko_unity_builds(<folder>): every target of the folder and the folders below it compiles
# in unity units as VELKO_UNITY_BUILD says, unless it says otherwise itself (the test programs
# always do; see velko_test_suite). Per target: CMAKE_UNITY_BUILD is the parent project's.
function(velko_unity_builds dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(unity ${target} UNITY_BUILD)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$" AND
       unity STREQUAL "unity-NOTFOUND")
      set_target_properties(${target} PROPERTIES UNITY_BUILD ${VELKO_UNITY_BUILD})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    velko_unity_builds(${subdir})
  endforeach()
endfunction()

# velko_executable(<name> SOURCES ... [MODULES ...] [LIBS ...]): a program on the engine.
# Without MODULES it links the whole engine library.
function(velko_executable name)
  cmake_parse_arguments(E "" "" "SOURCES;MODULES;LIBS" ${ARGN})
  add_executable(${name} ${E_SOURCES})
  target_compile_options(${name} PRIVATE ${VELKO_WARNINGS})
  if(E_MODULES)
    _velko_link_modules(${name} ${E_MODULES})
  else()
    target_link_libraries(${name} PRIVATE velko)
  endif()
  target_link_libraries(${name} PRIVATE ${E_LIBS})
  target_compile_definitions(${name} PRIVATE VELKO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             VELKO_BINARY_DIR="${PROJECT_BINARY_DIR}")
endfunction()

# velko_test_suite(<name> SOURCES ... [MODULES ...] [LIBS ...] [LABELS ...] [LEAK_CHECK]
#                  [EACH_TEST] [SLOW]): one GoogleTest program, built as a unity build (its test
# files compiled up to 16 at a time: every unit parses the test framework's and the engine's
# headers again, a few seconds each; with Clang the framework's come precompiled), its tests
# registered with velko_register_tests.
function(velko_test_suite name)
  cmake_parse_arguments(T "LEAK_CHECK;EACH_TEST;SLOW" "" "SOURCES;MODULES;LIBS;LABELS" ${ARGN})
  # stb: the test fixtures write and read images with it beside the engine (every test program
  # gets it, so that all share one precompiled header).
  velko_executable(${name} SOURCES ${T_SOURCES} MODULES ${T_MODULES}
                   LIBS GTest::gtest GTest::gtest_main PkgConfig::VELKO_STB ${T_LIBS})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  velko_use_test_pch(${name})
  set(flags "")
  foreach(flag LEAK_CHECK EACH_TEST SLOW)
    if(T_${flag})
      list(APPEND flags ${flag})
    endif()
  endforeach()
  velko_register_tests(${name} ${flags} LABELS ${T_LABELS})
endfunction()

# velko_use_test_pch(<program>): a GoogleTest program's units include the test programs' shared
# precompiled header, where the build makes one (tests/CMakeLists.txt).
function(velko_use_test_pch name)
  if(TARGET velko_test_pch)
    target_precompile_headers(${name} REUSE_FROM velko_test_pch)
  endif()
endfunction()

# Test timeouts: a hang is caught quickly, while a loaded or small machine does not fail a
# healthy test. Slow entries (label `slow`) get the longer limit.
set(VELKO_TEST_TIMEOUT 120 CACHE STRING "Timeout in seconds of a ctest entry")
set(VELKO_SLOW_TEST_TIMEOUT 420 CACHE STRING "Timeout in seconds of a ctest entry labelled slow")
# A suite split into N entries (VELKO_SLOW_SUITES' `Suite:N`) finishes sooner only where other
# cores would otherwise wait at the end of a run, and each further entry starts the program,
# the driver and the suite's shared renderer once more (about 0.25 s of CPU in a Release
# build, 1.3 s under the sanitizers). So a suite is split into at most half as many entries
# as the test run has cores: not at all on 2 cores, in two on 4, as listed from 8 on.
# scripts/test.sh passes the jobs it runs; a plain configure counts the machine's cores.
cmake_host_system_information(RESULT velko_cores QUERY NUMBER_OF_LOGICAL_CORES)
math(EXPR velko_shards "${velko_cores} / 2")
if(velko_shards LESS 1)
  set(velko_shards 1)
endif()
set(VELKO_TEST_SHARDS "${velko_shards}" CACHE STRING "Most entries a slow suite is split into (at least 1)")
# The environment of every test entry:
# - Mesa keeps compiled shaders on disk; the tests keep theirs in the build folder, so a second
#   run does not compile every program again and no run depends on the user's cache. Build
#   folders on one machine may share one (VELKO_SHADER_CACHE_DIR): the driver's cache keys do
#   not depend on how the engine was built, so a second build's tests find the programs the
#   first build's tests compiled (scripts/test.sh does this);
# - glibc's malloc backs its large blocks with huge pages: the driver zeroes every fresh
#   texture, and on 4 KiB pages the page faults of a renderer's shadow atlases cost several
#   times its whole start-up (the sanitizer build's allocator ignores this);
# - the engine keeps prepared meshes (levels of detail, vertex-cache order) on disk: every
#   editor start prepared the starter island's meshes again, 0.15 s of CPU in a Release build
#   (with the huge pages above) and 0.7 s under the sanitizers, and the tests start the editor
#   some sixty times. The files are keyed by the program's build id, so a rebuilt program
#   never reads what an older one stored; each build folder keeps its own
#   (VELKO_MESH_CACHE_DIR; empty turns the cache off);
# - the editor keeps its content thumbnails on disk the same way: every start rendered the
#   same 26 pictures again, 0.5 s of a Release build's start and 1.2 s under the sanitizers
#   (VELKO_THUMBNAIL_CACHE_DIR; empty turns the cache off).
set(VELKO_SHADER_CACHE_DIR "${PROJECT_BINARY_DIR}/mesa-shader-cache" CACHE PATH
    "Mesa's shader cache for the test runs")
set(VELKO_MESH_CACHE_DIR "${PROJECT_BINARY_DIR}/mesh-cache" CACHE PATH
    "Prepared meshes of the test runs (empty: no cache)")
set(VELKO_THUMBNAIL_CACHE_DIR "${PROJECT_BINARY_DIR}/thumbnail-cache" CACHE PATH
    "The editor's content thumbnails of the test runs (empty: no cache)")
# The editor's preferences of a test run go to the build folder, never the user's own
# (XDG_CONFIG_HOME; tests that change them use a folder of their own).
set(VELKO_TEST_ENVIRONMENT "MESA_SHADER_CACHE_DIR=${VELKO_SHADER_CACHE_DIR}"
                           "GLIBC_TUNABLES=glibc.malloc.hugetlb=1"
                           "VELKO_MESH_CACHE=${VELKO_MESH_CACHE_DIR}"
                           "VELKO_THUMBNAIL_CACHE=${VELKO_THUMBNAIL_CACHE_DIR}"
                           "XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/test-config")

# velko_command_test(<name> [SLOW] [LABELS ...] COMMAND ...): one ctest entry that runs a
# command (e.g. a CMake script driving a real program) with VELKO_TEST_ENVIRONMENT and the
# timeout of its kind; SLOW labels it `slow`, as entries that start real programs are.
function(velko_command_test name)
  cmake_parse_arguments(T "SLOW" "" "LABELS;COMMAND" ${ARGN})
  add_test(NAME ${name} COMMAND ${T_COMMAND})
  set(labels ${T_LABELS})
  set(timeout ${VELKO_TEST_TIMEOUT})
  if(T_SLOW)
    list(APPEND labels slow)
    set(timeout ${VELKO_SLOW_TEST_TIMEOUT})
    set_tests_properties(${name} PROPERTIES COST 10)  # started first, as in velko_list_suites.cmake
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${timeout}
                                          ENVIRONMENT "${VELKO_TEST_ENVIRONMENT}")
  if(NOT name IN_LIST VELKO_WAITING_TESTS)
    set_tests_properties(${name} PROPERTIES RESOURCE_GROUPS cores:1)  # see VELKO_WAITING_TESTS
  endif()
endfunction()

# velko_register_tests(<program> [LEAK_CHECK] [EACH_TEST] [SLOW] [LABELS ...]
#                      [RESOURCE_LOCK <name>]): registers a GoogleTest program's tests with
# ctest once it links (velko_list_suites.cmake): suite by suite, or one by one with EACH_TEST.
# Every entry gets VELKO_TEST_ENVIRONMENT and a timeout. LEAK_CHECK turns LeakSanitizer on for
# its tests even where the test run turns it off (suites that never make a GL context: the
# driver keeps memory in dynamic TLS, which the leak checker cannot see). SLOW marks every
# suite of the program slow (as programs that start real programs are); single slow suites
# are listed in VELKO_SLOW_SUITES (tests/CMakeLists.txt).
function(velko_register_tests name)
  cmake_parse_arguments(T "LEAK_CHECK;EACH_TEST;SLOW" "RESOURCE_LOCK" "LABELS" ${ARGN})
  set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  # Lists go to the script comma-separated (a semicolon would split the argument).
  string(REPLACE ";" "," slow_suites "${VELKO_SLOW_SUITES}")
  string(REPLACE ";" "," labels "${T_LABELS}")
  string(REPLACE ";" "," environment "${VELKO_TEST_ENVIRONMENT}")
  string(REPLACE ";" "," waiting "${VELKO_WAITING_TESTS}")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D "EXE=$<TARGET_FILE:${name}>" -D "OUT=${suites_file}"
            -D "WORKDIR=${CMAKE_CURRENT_BINARY_DIR}" -D "LABELS=${labels}"
            -D "LEAK_CHECK=${T_LEAK_CHECK}" -D "EACH_TEST=${T_EACH_TEST}" -D "SLOW=${T_SLOW}"
            -D "SLOW_SUITES=${slow_suites}" -D "MAX_SHARDS=${VELKO_TEST_SHARDS}" -D "TIMEOUT=${VELKO_TEST_TIMEOUT}"
            -D "SLOW_TIMEOUT=${VELKO_SLOW_TEST_TIMEOUT}" -D "ENVIRONMENT=${environment}"
            -D "RESOURCE_LOCK=${T_RESOURCE_LOCK}" -D "WAITING=${waiting}"
            -P ${PROJECT_SOURCE_DIR}/cmake/velko_list_suites.cmake
    BYPRODUCTS ${suites_file} VERBATIM)
  # The entries are written after each link: an edited script relinks the program.
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/velko_list_suites.cmake)
  file(WRITE ${include_file}
       "if(EXISTS [==[${suites_file}]==])\n"
       "  include([==[${suites_file}]==])\n"
       "else()\n"
       "  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
