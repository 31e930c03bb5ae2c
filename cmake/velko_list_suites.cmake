# Run after a test program links: lists its GoogleTest suites and writes one ctest entry per
# suite (`<Suite>.*`, run as --gtest_filter=<Suite>.*). A suite's tests share one process, so
# the driver and the shader cache start once per suite rather than once per test; a failure
# still names the test in the output. With EACH_TEST, one entry per test (`<Suite>.<Test>`),
# where a skip shows test by test.
#
# A slow suite (listed in SLOW_SUITES, or every suite with SLOW) is labelled `slow`, gets
# SLOW_TIMEOUT instead of TIMEOUT, and ctest starts it early (COST). Listed as `<Suite>:<N>`,
# it is split into N entries (`<Suite>.*:1/N` ... `<Suite>.*:N/N`) that ctest runs in
# parallel, each with every N-th test of the suite (GoogleTest's sharding), N at most
# MAX_SHARDS.
#
#   -D EXE=<program> -D OUT=<file to write> -D WORKDIR=<dir> -D LABELS=<a,b> -D LEAK_CHECK=<bool>
#   -D SLOW=<bool> -D SLOW_SUITES=<Suite[:N],...> -D MAX_SHARDS=<n> -D TIMEOUT=<s> -D SLOW_TIMEOUT=<s>
#   -D ENVIRONMENT=<NAME=value,...> -D EACH_TEST=<bool> -D RESOURCE_LOCK=<name>
#   -D WAITING=<entry,...>
#
# Every entry but those listed in WAITING takes one slot of the `cores` resource (used only by
# a run with a resource spec: tests/CMakeLists.txt, VELKO_WAITING_TESTS).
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
set(current "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+)\\.( .*)?$")
    set(current "${CMAKE_MATCH_1}")
    list(APPEND suites "${current}")
  elseif(line MATCHES "^  ([^ ]+)( .*)?$" AND current)
    list(APPEND tests_of_${current} "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES suites)

string(REPLACE "," ";" slow_list "${SLOW_SUITES}")
string(REPLACE "," ";" labels "${LABELS}")
string(REPLACE "," ";" waiting_list "${WAITING}")

# Appends one ctest entry to `text`.
function(add_entry name filter environment)
  set(line "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n")
  string(APPEND line "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
                     " TIMEOUT ${timeout} ENVIRONMENT [==[${environment}]==]")
  if(EACH_TEST)
    # A skipped test shows as skipped, not passed.
    string(APPEND line " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
  endif()
  if(RESOURCE_LOCK)
    string(APPEND line " RESOURCE_LOCK [==[${RESOURCE_LOCK}]==]")
  endif()
  list(FIND waiting_list "${name}" waiting)
  if(waiting EQUAL -1)
    string(APPEND line " RESOURCE_GROUPS cores:1")
  endif()
  if(label_text)
    string(APPEND line " LABELS [==[${label_text}]==]")
  endif()
  if(slow OR RESOURCE_LOCK)
    # A fresh build folder has no record of test times yet: ctest starts the costly entries
    # first, so no long one starts last and runs on alone. Entries that share a lock run one
    # after another, together as long as a slow entry: started last (their own times are
    # short), they would leave every other core idle at the end of a run. ctest keeps an
    # explicit cost over the times it records.
    string(APPEND line " COST 10")
  endif()
  if(LEAK_CHECK)
    # Later ASan options override earlier ones.
    string(APPEND line " ENVIRONMENT_MODIFICATION [==[ASAN_OPTIONS=string_append::detect_leaks=1]==]")
  endif()
  set(text "${text}${line})\n" PARENT_SCOPE)
endfunction()

string(REPLACE "," ";" environment "${ENVIRONMENT}")
set(text "# Written by velko_list_suites.cmake from ${EXE}\n")
foreach(suite IN LISTS suites)
  set(slow ${SLOW})
  set(shards 1)
  foreach(entry IN LISTS slow_list)
    if(entry MATCHES "^([^:]+)(:([0-9]+))?$" AND CMAKE_MATCH_1 STREQUAL suite)
      set(slow ON)
      if(CMAKE_MATCH_3)
        set(shards ${CMAKE_MATCH_3})
      endif()
      if(MAX_SHARDS MATCHES "^[0-9]+$" AND shards GREATER MAX_SHARDS)
        set(shards ${MAX_SHARDS})
      endif()
    endif()
  endforeach()
  set(suite_labels ${labels})
  set(timeout ${TIMEOUT})
  if(slow)
    list(APPEND suite_labels slow)
    set(timeout ${SLOW_TIMEOUT})
  endif()
  set(label_text "${suite_labels}")

  if(EACH_TEST)
    foreach(test IN LISTS tests_of_${suite})
      add_entry("${suite}.${test}" "${suite}.${test}" "${environment}")
    endforeach()
  elseif(shards GREATER 1)
    foreach(shard RANGE 1 ${shards})
      math(EXPR index "${shard} - 1")
      add_entry("${suite}.*:${shard}/${shards}" "${suite}.*"
                "${environment};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
    endforeach()
  else()
    add_entry("${suite}.*" "${suite}.*" "${environment}")
  endif()
endforeach()
file(WRITE "${OUT}" "${text}")
