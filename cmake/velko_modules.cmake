# Helpers for the engine's module layout.
#
# Each folder under engine/ is an object library velko_<folder>; the static library `velko`
# bundles the objects of every module and is what programs, tests and benchmarks link.
# A test or tool may link a subset of modules (MODULES) while the rest of the tree is in
# flux; third-party libraries a module needs are attached with velko_module_link().
set(VELKO_MODULES "" CACHE INTERNAL "")
set(VELKO_MODULE_LIBS "" CACHE INTERNAL "")

function(velko_module name)
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/engine/${name}/*.cpp)
  if(NOT srcs)
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)  # an empty module still exists
  endif()
  add_library(velko_${name} OBJECT ${srcs})
  target_include_directories(velko_${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_compile_options(velko_${name} PRIVATE ${VELKO_WARNINGS})
  set_target_properties(velko_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  set(VELKO_MODULES ${VELKO_MODULES} ${name} CACHE INTERNAL "")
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
  target_include_directories(velko PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(velko PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
  foreach(m ${VELKO_MODULES})
    get_property(libs GLOBAL PROPERTY VELKO_LINK_${m})
    if(libs)
      target_link_libraries(velko PUBLIC ${libs})
    endif()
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
#                  [EACH_TEST]): one GoogleTest program, built as a unity build (its test files
# compiled a few at a time: the test framework's headers and templates dominate their cost).
# Its tests are registered with ctest suite by suite (velko_list_suites.cmake), or one by one
# with EACH_TEST. LEAK_CHECK turns LeakSanitizer on for its tests even where the test run
# turns it off (suites that never make a GL context: the driver keeps memory in dynamic TLS,
# which the leak checker cannot see).
function(velko_test_suite name)
  cmake_parse_arguments(T "LEAK_CHECK;EACH_TEST" "" "SOURCES;MODULES;LIBS;LABELS" ${ARGN})
  velko_executable(${name} SOURCES ${T_SOURCES} MODULES ${T_MODULES}
                   LIBS GTest::gtest GTest::gtest_main ${T_LIBS})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  if(T_EACH_TEST)
    set(props LABELS "${T_LABELS}")
    if(T_LEAK_CHECK)
      list(APPEND props ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::detect_leaks=1")
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES ${props})
    return()
  endif()
  set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D "EXE=$<TARGET_FILE:${name}>" -D "OUT=${suites_file}"
            -D "WORKDIR=${CMAKE_CURRENT_BINARY_DIR}" -D "LABELS=${T_LABELS}"
            -D "LEAK_CHECK=${T_LEAK_CHECK}" -P ${PROJECT_SOURCE_DIR}/cmake/velko_list_suites.cmake
    BYPRODUCTS ${suites_file} VERBATIM)
  file(WRITE ${include_file}
       "if(EXISTS [==[${suites_file}]==])\n"
       "  include([==[${suites_file}]==])\n"
       "else()\n"
       "  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
