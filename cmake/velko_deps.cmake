# Third-party libraries, each attached to the one module that uses it.
# (Modules add their own lines here as they come to need a library.)

# world: stb_image (textures) and libsndfile (sound files).
velko_find_pkg(STB libstb-dev stb)
velko_module_link(world PkgConfig::VELKO_STB)
velko_find_pkg(SNDFILE libsndfile1-dev sndfile)
velko_module_link(world PkgConfig::VELKO_SNDFILE)
# world: OpenAL Soft (the audio mixer, engine/world/audio.cpp).
velko_find_pkg(OPENAL libopenal-dev openal)
velko_module_link(world PkgConfig::VELKO_OPENAL)

# world: PNG (libspng) and JPEG (libjpeg-turbo) decoding of texture images.
velko_find_pkg(SPNG libspng-dev spng)
velko_module_link(world PkgConfig::VELKO_SPNG)
velko_find_pkg(JPEG libjpeg62-turbo-dev libjpeg)
velko_module_link(world PkgConfig::VELKO_JPEG)

# platform: X11 window and input (with XInput2 raw motion), the MIT-SHM present (libXext),
# EGL context.
velko_find_pkg(X11 "libx11-dev, libxi-dev, libxext-dev, libegl-dev" x11 xi xext egl)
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
velko_find_pkg(BULLET libbullet-dev bullet)
velko_module_link(world PkgConfig::VELKO_BULLET)

# formats: nlohmann-json (header-only) for the glTF document reader. It is compiled into the
# engine library and no engine header includes it, so a program built against an installed
# engine does not need it: the link is the build's only.
find_package(nlohmann_json 3.11 REQUIRED)
velko_module_link(formats $<BUILD_INTERFACE:nlohmann_json::nlohmann_json>)

# formats: the compressed glTF data the importer decodes, each library behind one file:
# libdraco (gltf_draco.cpp), libwebp (gltf_webp.cpp) and meshoptimizer's decoders
# (gltf_meshopt.cpp). meshoptimizer ships no pkg-config file: the build links its CMake
# target, an installed engine's users link the library by name (velko.pc and the CMake
# package say so).
velko_find_pkg(DRACO libdraco-dev draco)
velko_module_link(formats PkgConfig::VELKO_DRACO)
velko_find_pkg(WEBP libwebp-dev libwebp libwebpdemux)
velko_module_link(formats PkgConfig::VELKO_WEBP)
find_package(meshoptimizer REQUIRED)
velko_module_link(formats $<BUILD_INTERFACE:meshoptimizer::meshoptimizer> $<INSTALL_INTERFACE:meshoptimizer>)
set_property(GLOBAL APPEND PROPERTY VELKO_PC_LIBS -lmeshoptimizer)
set_property(GLOBAL APPEND PROPERTY VELKO_DEV_PACKAGES_EXTRA libmeshoptimizer-dev)
