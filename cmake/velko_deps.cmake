# Third-party libraries, each attached to the one module that uses it.
# (Modules add their own lines here as they come to need a library.)

# world: stb_image (textures) and libsndfile (sound files).
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
velko_module_link(world PkgConfig::STB)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
velko_module_link(world PkgConfig::SNDFILE)
# world: OpenAL Soft (the audio mixer, engine/world/audio.cpp).
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
velko_module_link(world PkgConfig::OPENAL)

# world: PNG (libspng) and JPEG (libjpeg-turbo) decoding of texture images.
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
velko_module_link(world PkgConfig::SPNG)
pkg_check_modules(VELKO_JPEG REQUIRED IMPORTED_TARGET libjpeg)
velko_module_link(world PkgConfig::VELKO_JPEG)

# platform: X11 window and input (with XInput2 raw motion), EGL context.
pkg_check_modules(VELKO_X11 REQUIRED IMPORTED_TARGET x11 xi egl)
velko_module_link(platform PkgConfig::VELKO_X11)

# render: the built-in copies of engine/shaders, generated at build time into velko_render
# (regenerated when a shader file changes; adding or removing one re-runs the glob).
file(GLOB VELKO_SHADER_FILES CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/engine/shaders/*.vert
     ${PROJECT_SOURCE_DIR}/engine/shaders/*.frag
     ${PROJECT_SOURCE_DIR}/engine/shaders/*.glsl)
set(VELKO_EMBEDDED_SHADERS ${PROJECT_BINARY_DIR}/generated/embedded_shaders.cpp)
add_custom_command(
  OUTPUT ${VELKO_EMBEDDED_SHADERS}
  COMMAND ${CMAKE_COMMAND} -DSHADER_DIR=${PROJECT_SOURCE_DIR}/engine/shaders
          -DOUTPUT=${VELKO_EMBEDDED_SHADERS} -P ${PROJECT_SOURCE_DIR}/cmake/embed_shaders.cmake
  DEPENDS ${VELKO_SHADER_FILES} ${PROJECT_SOURCE_DIR}/cmake/embed_shaders.cmake
  COMMENT "Embedding engine/shaders"
  VERBATIM)
add_custom_target(velko_embedded_shaders DEPENDS ${VELKO_EMBEDDED_SHADERS})
add_dependencies(velko_generated velko_embedded_shaders)
target_sources(velko_render PRIVATE ${VELKO_EMBEDDED_SHADERS})

# world: Bullet (float build) behind engine/world/physics*.cpp.
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
velko_module_link(world PkgConfig::BULLET)

# formats: nlohmann-json (header-only) for the glTF document reader.
find_package(nlohmann_json 3.11 REQUIRED)
velko_module_link(formats nlohmann_json::nlohmann_json)
