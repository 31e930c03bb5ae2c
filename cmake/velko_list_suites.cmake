# Run after a test program links: lists its GoogleTest suites and writes one ctest entry per
# suite (`<Suite>.*`, run as --gtest_filter=<Suite>.*). A suite's tests share one process, so
# the driver and the shader cache start once per suite rather than once per test; a failure
# still names the test in the output.
#
#   -D EXE=<program> -D OUT=<file to write> -D WORKDIR=<dir> -D LABELS=<list> -D LEAK_CHECK=<bool>
execute_process(COMMAND "${EXE}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKDIR}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status
                TIMEOUT 120)
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "Listing the tests of ${EXE} failed (${status}):\n${listing}${errors}")
endif()

# Suite lines start in the first column ("Suite." or "Prefix/Suite/0.  # TypeParam = ...");
# test lines are indented.
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+)\\.( .*)?$")
    list(APPEND suites "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES suites)

set(text "# Written by velko_list_suites.cmake from ${EXE}\n")
foreach(suite IN LISTS suites)
  set(name "${suite}.*")
  string(APPEND text "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n")
  string(APPEND text "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]")
  if(LABELS)
    string(APPEND text " LABELS [==[${LABELS}]==]")
  endif()
  if(LEAK_CHECK)
    # Later ASan options override earlier ones.
    string(APPEND text " ENVIRONMENT_MODIFICATION [==[ASAN_OPTIONS=string_append::detect_leaks=1]==]")
  endif()
  string(APPEND text ")\n")
endforeach()
file(WRITE "${OUT}" "${text}")
