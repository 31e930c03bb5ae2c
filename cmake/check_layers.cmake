# The layers: which folders each folder's sources may include. Run as
#     cmake -DVELKO_ROOT=<repository> -P cmake/check_layers.cmake
# (ctest runs it on the repository as Layers.EngineIncludes, and on small trees that break each
# rule as Layers.PlantedFaults). Every include line that breaks a rule below is listed with its
# file and line, and the script fails.
#
# Each include is read as the compiler finds it: a "..." name first beside the including file,
# then, as a <...> name, from the repository root (the include folder every target has), with
# its ".." segments and links followed; whatever then names no file of the repository (the
# standard library, GoogleTest, the generated shader sources of a build) is no part of a layer.
# So <engine/render/renderer.h>, "../render/renderer.h" and "engine/world/../render/renderer.h"
# all count as engine/render, and files in subfolders are read as well.
#
# 1. An engine folder includes its own files and those of the folders its row names:
#
#   core      the base: maths, files, logging, jobs, PNG and deflate
#   platform  window, input, GL context and loader
#   gpu       meshes, shaders, shapes: GL objects with no notion of a scene
#   world     entities, components, scene, assets, physics, audio, the view records
#   render    the renderer and its passes; meets the world in scene_submit.h
#   formats   the level format and glTF import, into a world
#   content   the starter island and generated content, built into a world
#   game      a level run as the game (the play-mode player and its mannequin) and packaged
#   ui        the immediate-mode interface, drawn with the renderer's shader library
cmake_minimum_required(VERSION 3.20)
set(layers_core "")
set(layers_platform core)
set(layers_gpu core platform)
set(layers_world core platform gpu)
set(layers_render core platform gpu world)
set(layers_formats core platform gpu world)
set(layers_content core platform gpu world)
set(layers_game core platform gpu world formats)
set(layers_ui core platform gpu render)

# 2. A top-level folder includes its own files and those of the top-level folders its row
#    names: the engine nothing above it; the programs (apps, with their shell in apps/shell)
#    and the editor the engine; the tools and the examples (games built against the
#    installed engine) the engine and the programs' shell; tests, benchmarks and fuzzers
#    anything below them.
set(tops_engine engine)
set(tops_apps engine apps)
set(tops_editor engine editor)
set(tops_tools engine apps tools)
set(tops_examples engine apps examples)
set(tops_bench engine apps editor tools bench)
set(tops_tests engine apps editor tools tests)
set(tops_fuzz engine apps editor tools fuzz)

# 3. A header named *_internal.h belongs to its folder, and so does any header that includes
#    one: outside the folder only the white-box checks of tests, bench and fuzz include it.
#    The renderer's inside is closed to them too: they reach it through its one seam, and only
#    they include the seam.
set(white_box tests bench fuzz)
set(sealed engine/render/renderer_internal.h)
set(seam engine/render/renderer_test_access.h)
set(seam_users tests bench)

if(NOT VELKO_ROOT)
  get_filename_component(VELKO_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()
file(REAL_PATH "${VELKO_ROOT}" root)
set(faults 0)

# The folders' rows: a folder of the build (one with a CMakeLists.txt) or of the engine without
# one fails, so that no new folder goes unchecked.
file(GLOB tops RELATIVE "${root}" "${root}/*")
foreach(top ${tops})
  if(EXISTS "${root}/${top}/CMakeLists.txt" AND NOT DEFINED tops_${top})
    message(NOTICE "${top}: a folder with no row in cmake/check_layers.cmake")
    math(EXPR faults "${faults} + 1")
  endif()
endforeach()
file(GLOB folders RELATIVE "${root}/engine" "${root}/engine/*")
foreach(folder ${folders})
  if(IS_DIRECTORY "${root}/engine/${folder}" AND NOT folder STREQUAL "shaders" AND NOT DEFINED layers_${folder})
    message(NOTICE "engine/${folder}: a folder with no layers in cmake/check_layers.cmake")
    math(EXPR faults "${faults} + 1")
  endif()
endforeach()

# The folder a file belongs to for rule 3: engine/<folder> inside the engine, else its top folder.
function(owner_of path out)
  string(REGEX MATCH "^engine/[^/]+/" folder "${path}")
  if(folder)
    string(REGEX REPLACE "/$" "" folder "${folder}")
  else()
    string(REGEX MATCH "^[^/]+" folder "${path}")
  endif()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

# --- Every source's includes, resolved ---
set(sources "")
foreach(top ${tops})
  if(DEFINED tops_${top} AND IS_DIRECTORY "${root}/${top}")
    file(GLOB_RECURSE found RELATIVE "${root}" "${root}/${top}/*.h" "${root}/${top}/*.hpp"
         "${root}/${top}/*.inl" "${root}/${top}/*.c" "${root}/${top}/*.cc" "${root}/${top}/*.cpp")
    list(APPEND sources ${found})
  endif()
endforeach()

set(restricted "")
foreach(source ${sources})
  set(incs_${source} "")   # the repository files it includes, one per include line that names one
  set(at_${source} "")     # each one's place among the file's include lines (for its line number)
  set(as_${source} "")     # each one's name as the line writes it
  if(source MATCHES "_internal\\.(h|hpp)$" OR source STREQUAL seam)
    list(APPEND restricted "${source}")
  endif()
  get_filename_component(dir "${root}/${source}" DIRECTORY)
  file(STRINGS "${root}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]" ENCODING UTF-8)
  set(place -1)
  foreach(line IN LISTS lines)
    math(EXPR place "${place} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*(<([^>]*)>|\"([^\"]*)\")")
      continue()
    endif()
    set(candidates "")
    if(NOT CMAKE_MATCH_3 STREQUAL "")
      set(name "${CMAKE_MATCH_3}")
      list(APPEND candidates "${dir}/${name}")
    else()
      set(name "${CMAKE_MATCH_2}")
    endif()
    if(IS_ABSOLUTE "${name}")
      set(candidates "${name}")
    else()
      list(APPEND candidates "${root}/${name}")
    endif()
    foreach(candidate ${candidates})
      # The file system follows "a/../b" as the compiler does (a must be a folder), and links
      # to the file they name.
      if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
        file(REAL_PATH "${candidate}" target)
        string(FIND "${target}" "${root}/" start)
        if(start EQUAL 0)
          string(LENGTH "${root}/" skip)
          string(SUBSTRING "${target}" ${skip} -1 target)
          list(APPEND incs_${source} "${target}")
          list(APPEND at_${source} ${place})
          list(APPEND as_${source} "${name}")
          list(APPEND includers_${target} "${source}")
        endif()
        break()
      endif()
    endforeach()
  endforeach()
endforeach()

# --- Rule 3's headers: each file's set of the restricted headers it carries ---
# A restricted header carries itself, and every header that includes a carrier carries what
# that carrier does, except through the seam: a test header that includes the seam carries the
# seam, not the inside behind it.
foreach(header ${restricted})
  set(queue "${header}")
  set(seen "${header}")
  while(queue)
    list(POP_FRONT queue file)
    list(APPEND carries_${file} "${header}")
    foreach(includer IN LISTS includers_${file})
      if(NOT includer IN_LIST seen AND NOT (includer STREQUAL seam AND NOT header STREQUAL seam))
        list(APPEND seen "${includer}")
        list(APPEND queue "${includer}")
      endif()
    endforeach()
  endwhile()
endforeach()

# The line number of the source's include line at `place` (0 = its first include line). The
# include lines come from file(STRINGS ... REGEX), which matches each line of the file as it is;
# a list of every line would merge lines at an open "[" and split them at ";", and so both miss
# include lines and count wrong. Each one is found in the text after the one before it.
function(line_number source place out)
  file(STRINGS "${root}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]" ENCODING UTF-8)
  file(READ "${root}/${source}" text)
  set(text "\n${text}")
  set(offset 0)
  foreach(k RANGE ${place})
    list(GET lines ${k} line)
    string(SUBSTRING "${text}" ${offset} -1 rest)
    string(FIND "${rest}" "\n${line}" found)
    math(EXPR offset "${offset} + ${found} + 1")
  endforeach()
  string(SUBSTRING "${text}" 0 ${offset} before)
  string(REGEX REPLACE "[^\n]+" "" before "${before}")
  string(LENGTH "${before}" number)
  set(${out} ${number} PARENT_SCOPE)
endfunction()

# --- The rules, include by include ---
foreach(source ${sources})
  string(REGEX MATCH "^[^/]+" top "${source}")
  owner_of("${source}" owner)
  list(LENGTH incs_${source} count)
  if(count EQUAL 0)
    continue()
  endif()
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    list(GET incs_${source} ${i} target)
    list(GET as_${source} ${i} name)
    string(REGEX MATCH "^[^/]+" target_top "${target}")
    # The include as written, when it differs from the file it reaches, then the rule.
    set(shown "")
    set(subject "${target}")
    if(NOT name STREQUAL target)
      set(shown "\"${name}\" is ${target}: ")
      set(subject "it")
    endif()
    set(why "")
    if(NOT target_top STREQUAL top AND NOT target_top IN_LIST tops_${top})
      list(JOIN tops_${top} " " allowed)
      set(why "${top} may not include ${target_top} (it may include: ${allowed})")
    elseif(top STREQUAL "engine" AND target MATCHES "^engine/([^/]+)/")
      set(target_folder "${CMAKE_MATCH_1}")
      string(REGEX REPLACE "^engine/([^/]+)/.*" "\\1" folder "${source}")
      if(NOT target_folder STREQUAL folder AND NOT target_folder IN_LIST layers_${folder})
        list(JOIN layers_${folder} " " allowed)
        if(allowed STREQUAL "")
          set(allowed "no other folder")
        endif()
        set(why "engine/${folder} may not include engine/${target_folder} (it may include: ${allowed})")
      endif()
    endif()
    if(NOT why)
      foreach(header IN LISTS carries_${target})
        owner_of("${header}" header_owner)
        if(header STREQUAL target)
          set(what "${subject} is")
        else()
          set(what "${subject} carries ${header}, which is")
        endif()
        if(header STREQUAL seam)
          if(NOT top IN_LIST seam_users)
            set(why "${what} the renderer's seam for tests and benchmarks only")
          endif()
        elseif(header_owner STREQUAL owner)
        elseif(header IN_LIST sealed)
          set(why "${what} internal to ${header_owner} (tests and benchmarks reach it through ${seam})")
        elseif(NOT top IN_LIST white_box)
          set(why "${what} internal to ${header_owner}")
        endif()
        if(why)
          break()
        endif()
      endforeach()
    endif()
    if(why)
      list(GET at_${source} ${i} place)
      line_number("${source}" ${place} number)
      message(NOTICE "${source}:${number}: ${shown}${why}")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "${faults} include line(s) or folder(s) break the layers")
endif()
list(LENGTH sources files)
message(STATUS "layers: the include lines of ${files} files keep to their folders' layers")
