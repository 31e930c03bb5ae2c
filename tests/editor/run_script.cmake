# Runs one editor test script through the real program, headless, and checks what the
# script's header comments ask for:
#
#   # status: 2                      exit status (default 0)
#   # args: --level cove --frames 3  more command-line words (";"-free, split at blanks)
#   # log: Script line 3: expected 5 actors, got 1     a line of output that must occur
#   # no-log: Saved level            text that must not occur
#   # file: levels/cove.vlevel       a file the run must leave in its folder
#   # no-file: levels/bad.vlevel     a file the run must not leave
#   # no-script                      run without --script (only the args)
#   # no-brand                       run without the brand artwork (docs/) beside it
#
# Each script runs in a fresh folder of its own (levels are written relative to it) that
# links the repository's content (and docs, for the brand images), so the data root is the
# folder itself.
#
#   -D EDITOR=<velko-editor> -D SCRIPT=<file.script> -D SOURCE=<repository> -D WORKDIR=<folder>

file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
file(CREATE_LINK "${SOURCE}/content" "${WORKDIR}/content" SYMBOLIC)

file(STRINGS "${SCRIPT}" header REGEX "^# (status|args|log|no-log|file|no-file|no-script|no-brand)")
set(status 0)
set(args "")
set(logs "")
set(nologs "")
set(files "")
set(nofiles "")
set(use_script TRUE)
set(brand TRUE)
foreach(line IN LISTS header)
  string(REGEX REPLACE "\r$" "" line "${line}")
  if(line MATCHES "^# status: *([0-9]+)")
    set(status "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^# args: *(.*)$")
    separate_arguments(more UNIX_COMMAND "${CMAKE_MATCH_1}")
    list(APPEND args ${more})
  elseif(line MATCHES "^# log: (.*)$")
    list(APPEND logs "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^# no-log: (.*)$")
    list(APPEND nologs "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^# file: (.*)$")
    list(APPEND files "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^# no-file: (.*)$")
    list(APPEND nofiles "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^# no-script")
    set(use_script FALSE)
  elseif(line MATCHES "^# no-brand")
    set(brand FALSE)
  endif()
endforeach()
if(brand)
  file(CREATE_LINK "${SOURCE}/docs" "${WORKDIR}/docs" SYMBOLIC)
endif()

set(command "${EDITOR}" --headless --size 640x360)
if(use_script)
  list(APPEND command --script "${SCRIPT}")
endif()
list(APPEND command ${args})
execute_process(COMMAND ${command} WORKING_DIRECTORY "${WORKDIR}"
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE result)

set(problems "")
if(NOT "${result}" STREQUAL "${status}")
  string(APPEND problems "exit status ${result}, expected ${status}\n")
endif()
foreach(text IN LISTS logs)
  string(FIND "${out}" "${text}" at)
  if(at EQUAL -1)
    string(APPEND problems "missing from the output: ${text}\n")
  endif()
endforeach()
foreach(text IN LISTS nologs)
  string(FIND "${out}" "${text}" at)
  if(NOT at EQUAL -1)
    string(APPEND problems "unexpected in the output: ${text}\n")
  endif()
endforeach()
foreach(f IN LISTS files)
  if(NOT EXISTS "${WORKDIR}/${f}")
    string(APPEND problems "file not written: ${f}\n")
  endif()
endforeach()
foreach(f IN LISTS nofiles)
  if(EXISTS "${WORKDIR}/${f}")
    string(APPEND problems "file written: ${f}\n")
  endif()
endforeach()

if(problems)
  list(JOIN command " " shown)
  message(FATAL_ERROR "${shown}\n${problems}--- output ---\n${out}")
endif()
file(REMOVE_RECURSE "${WORKDIR}")
