# The engine's public headers, VELKO_PUBLIC_HEADERS (full paths): what `cmake --install` ships
# under include/velko and what a game that takes the engine as a subproject can include.
# Every module's headers but the folder-private ones: *_internal.h and any header built on one
# (the level format's field tables); the engine's own GL header (engine/platform/gl.h: the GL
# entry points stay inside the engine); of the renderer only its public face
# (renderer_internal.h and the passes' own headers stay inside engine/render); the shell's.
set(VELKO_RENDER_PUBLIC_HEADERS renderer.h settings.h gpu_timer.h scene_submit.h shader_library.h)
set(VELKO_PRIVATE_HEADERS ${PROJECT_SOURCE_DIR}/engine/platform/gl.h)
set(VELKO_PUBLIC_HEADERS "")
foreach(module ${VELKO_MODULES})
  if(module STREQUAL "render")
    list(TRANSFORM VELKO_RENDER_PUBLIC_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/engine/render/ OUTPUT_VARIABLE headers)
  else()
    file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/engine/${module}/*.h)
  endif()
  foreach(header ${headers})
    file(STRINGS ${header} private_includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*_internal\\.h\"")
    if(NOT header MATCHES "_internal\\.h$" AND NOT private_includes AND NOT header IN_LIST VELKO_PRIVATE_HEADERS)
      list(APPEND VELKO_PUBLIC_HEADERS ${header})
    endif()
  endforeach()
endforeach()
file(GLOB shell_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/apps/shell/*.h)
list(APPEND VELKO_PUBLIC_HEADERS ${shell_headers})

# velko_subproject_includes(): as a subproject, the engine's libraries give the game the
# installed package's include layout instead of the whole source tree: a folder of their own
# in the build folder (include/velko/engine/..., include/velko/apps/shell/...) with copies of
# the public headers alone, on the path as include/velko ("engine/core/math.h") and include
# (<velko/engine/core/math.h>). The internal headers are not in it, so a game cannot come to
# depend on them and then break when it moves to the installed package. A header edited in the
# engine's source is copied again at the next build (configure_file makes CMake watch it). The
# engine's own targets keep the source tree on their private include path, before this one.
function(velko_subproject_includes)
  set(root ${PROJECT_BINARY_DIR}/include)
  foreach(header ${VELKO_PUBLIC_HEADERS})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${header})
    configure_file(${header} ${root}/velko/${relative} COPYONLY)
  endforeach()
  target_include_directories(velko PUBLIC $<BUILD_INTERFACE:${root}/velko> $<BUILD_INTERFACE:${root}>)
endfunction()
