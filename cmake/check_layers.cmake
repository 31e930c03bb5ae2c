# The engine's layers: which engine folders each folder's sources may include. Run as
#     cmake -DVELKO_ROOT=<repository> -P cmake/check_layers.cmake
# (ctest runs it as Layers.EngineIncludes). Every include line of engine/<folder>/*.h and
# *.cpp that names another engine folder must name one of the folder's own layers below;
# each one that does not is listed with its file and line, and the script fails.
#
#   core      the base: maths, files, logging, jobs, PNG and deflate
#   platform  window, input, GL context and loader
#   gpu       meshes, shaders, shapes: GL objects with no notion of a scene
#   world     entities, components, scene, assets, physics, audio, the view records
#   render    the renderer and its passes; meets the world in scene_submit.h
#   formats   the level format and glTF import, into a world
#   content   the starter island and generated content, built into a world
#   ui        the immediate-mode interface, drawn with the renderer's shader library
cmake_minimum_required(VERSION 3.20)
set(layers_core "")
set(layers_platform core)
set(layers_gpu core platform)
set(layers_world core platform gpu)
set(layers_render core platform gpu world)
set(layers_formats core platform gpu world)
set(layers_content core platform gpu world)
set(layers_ui core platform gpu render)

if(NOT VELKO_ROOT)
  get_filename_component(VELKO_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()
file(GLOB folders RELATIVE "${VELKO_ROOT}/engine" "${VELKO_ROOT}/engine/*")
set(faults 0)
foreach(folder ${folders})
  if(NOT IS_DIRECTORY "${VELKO_ROOT}/engine/${folder}" OR folder STREQUAL "shaders")
    continue()
  endif()
  if(NOT DEFINED layers_${folder})
    message(SEND_ERROR "engine/${folder}: a folder with no layers in cmake/check_layers.cmake")
    math(EXPR faults "${faults} + 1")
    continue()
  endif()
  file(GLOB sources "${VELKO_ROOT}/engine/${folder}/*.h" "${VELKO_ROOT}/engine/${folder}/*.cpp")
  foreach(source ${sources})
    file(STRINGS "${source}" lines)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"engine/([a-z_]+)/")
        set(target "${CMAKE_MATCH_1}")
        if(NOT target STREQUAL folder AND NOT target IN_LIST layers_${folder})
          file(RELATIVE_PATH shown "${VELKO_ROOT}" "${source}")
          message(SEND_ERROR "${shown}:${number}: engine/${folder} may not include engine/${target} "
                             "(it may include: ${layers_${folder}})")
          math(EXPR faults "${faults} + 1")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} include line(s) cross the engine's layers")
endif()
message(STATUS "engine layers: every include line keeps to its folder's layers")
