#!/usr/bin/env bash
# Checks a finished build the way a user meets it once installed:
#   1. the API reference (the `docs` target: Doxygen, no warning allowed), then `cmake --install`
#      into a temporary prefix, which is then moved (a moved install must still find its data
#      and its CMake package);
#   2. `cpack -G DEB` makes velko_<version>_amd64.deb and libvelko-dev_<version>_amd64.deb;
#      lintian checks both (in the background while the steps below run): no error and no
#      warning;
#   3. every installed public header compiles on its own against the installed include folder
#      alone, and <GL/gl.h> (or a GL loader's header) compiles with the engine's headers in
#      either order;
#   4. the four examples build in one CMake project against the install (hello_velko links
#      with velko.pc's flags too) and run headless: hello_velko's player walks, level_game
#      picks up lanterns in the level made in the editor, both refuse a level whose model is
#      missing (status 1, naming it) before a window opens, physics_playground's ray hits and its
#      impacts are heard, ui_overlay's panel shows over the 3D view in the shell's
#      --screenshot; installing them packages hello_velko (velko_package_game), whose launcher
#      plays its level from another folder;
#   5. the installed velko-viewer, started from an empty folder outside the tree, finds the
#      sample model and sky under the prefix ("Could not load" nowhere), with and without a
#      model given;
#   6. the engine as a subproject of a game's project (tests/install/consumer), taken with
#      add_subdirectory and with FetchContent from this repository's HEAD: only the engine, the
#      shell and the game are built, the game includes the engine's headers as the installed
#      package lays them out (<velko/...>; internal headers out of reach, also against the
#      install), the project keeps its own build type and settings, its
#      `cmake --install` installs its game alone; the FetchContent build (Debug, with the
#      engine's install rules on) installs the engine's Debug libraries into the prefix beside
#      the Release ones, and the CMake package then gives each build type its own
#      (tests/install/probe), and names a component it does not have;
#   7. the packages' files match tests/install/package_files.txt (plus the shaders of
#      engine/shaders and any fetched content/showcase models).
# scripts/test.sh runs it on its GCC Release build; by hand:
#
#   bash scripts/install_check.sh build/gcc-release
#
# Needs Mesa's EGL (headless, as the tests run), python3, dpkg-dev, lintian, doxygen and git
# (scripts/setup.sh). Step 6 checks the committed tree (HEAD).
#   VELKO_TEST_JOBS   parallel compiles (default: the number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=${1:?usage: install_check.sh <build folder>}
build=$(cd "$build" && pwd)
jobs=${VELKO_TEST_JOBS:-$(nproc)}
# The prefix, the examples' build and the folders the programs run in lie outside the tree.
work=$(mktemp -d "${TMPDIR:-/tmp}/velko-install-check.XXXXXX")
lintian_pid=
trap '[[ -n $lintian_pid ]] && kill "$lintian_pid" 2>/dev/null; rm -rf "$work"' EXIT

fail() {
  echo "install_check: $*" >&2
  exit 1
}
# A step's result, with the seconds it took.
step_start=$SECONDS
passed() {
  echo "install_check: $* ($((SECONDS - step_start)) s)"
  step_start=$SECONDS
}
# A value of the build's CMake cache.
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
# Runs a command with its output in a log of the work folder, showing the log on failure.
logged() {  # log name, what failed, command...
  local log=$work/$1.log what=$2
  shift 2
  "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "$what"; }
}

version=$(cached CMAKE_PROJECT_VERSION)
cxx=$(cached CMAKE_CXX_COMPILER)
launcher=$(cached CMAKE_CXX_COMPILER_LAUNCHER)
libdir=$(cached CMAKE_INSTALL_LIBDIR)
arch=$(dpkg --print-architecture)
# The programs keep their caches in the work folder (a user's would go to their home), and
# share the test runs' compiled shaders; nothing is taken from the caller's data folder.
export MESA_SHADER_CACHE_DIR=${MESA_SHADER_CACHE_DIR:-$(cached VELKO_SHADER_CACHE_DIR)}
export VELKO_MESH_CACHE=$work/mesh-cache VELKO_THUMBNAIL_CACHE=$work/thumbnail-cache
export LP_NUM_THREADS=${LP_NUM_THREADS:-2}
unset VELKO_DATA_DIR

# --- 1. The reference, the install, then the prefix moved ---
logged docs "the API reference has Doxygen warnings (or Doxygen failed)" cmake --build "$build" --target docs
logged install "cmake --install failed" cmake --install "$build" --prefix "$work/staged"
mv "$work/staged" "$work/prefix"
prefix=$(cd "$work/prefix" && pwd -P)  # as the programs see their own folder
[[ -f $prefix/share/doc/velko/reference/index.html ]] || fail "no API reference under share/doc/velko/reference"
passed "the API reference has no Doxygen warning; the install is in place"

# --- 2. The Debian packages, and lintian on both ---
logged cpack "cpack failed" bash -c 'cd "$1" && cpack -G DEB -B "$2"' _ "$build" "$work/deb"
debs=("$work/deb/velko_${version}_$arch.deb" "$work/deb/libvelko-dev_${version}_$arch.deb")
for deb in "${debs[@]}"; do
  [[ -f $deb ]] || { ls "$work/deb" >&2; fail "no $(basename "$deb")"; }
done
grep -q "^Depends: .*libbullet" <(dpkg-deb -f "${debs[0]}") ||
  fail "velko declares no run-time libraries: $(dpkg-deb -f "${debs[0]}" Depends)"
# Informational and pedantic tags too, to list them at the end; errors and warnings fail.
lintian --fail-on error,warning --display-info --pedantic "${debs[@]}" >"$work/lintian.log" 2>&1 &
lintian_pid=$!
passed "$(basename "${debs[0]}") and $(basename "${debs[1]}") made; lintian runs"

# --- 3. Each public header on its own, and beside the system's GL headers ---
# One translation unit per header, compiled to an object through the build's compiler cache
# when it has one (the headers rarely change between runs). The paths are relative to the work
# folder, so that the commands are the same in every run wherever that folder is. The GL units:
# the engine's headers declare no GL function, so a game's own GL headers (the system's, with
# or without prototypes, or a loader's that names GL functions as macros) go before or after them.
(cd "$prefix/include/velko" && find . -name '*.h' | sed 's|^\./||' | sort) >"$work/headers.txt"
[[ -s $work/headers.txt ]] || fail "no headers installed"
mkdir "$work/headers"
while read -r header; do
  printf '#include "%s"\n' "$header" >"$work/headers/${header//\//_}.cpp"
done <"$work/headers.txt"
printf '#include <GL/gl.h>\n#include "apps/shell/app.h"\n#include "engine/render/renderer.h"\nvoid clear() { glClear(GL_COLOR_BUFFER_BIT); }\n' \
  >"$work/headers/gl_first.cpp"
printf '#include "apps/shell/app.h"\n#include "engine/render/renderer.h"\n#define GL_GLEXT_PROTOTYPES 1\n#include <GL/gl.h>\n#include <GL/glext.h>\nvoid bind() { glBindBuffer(GL_ARRAY_BUFFER, 0); glClear(0); }\n' \
  >"$work/headers/gl_after.cpp"
printf '%s\n' '// A loader that reaches GL functions through macros, as GLEW and epoxy do.' \
  'typedef void (*velko_test_clear_proc)(unsigned int);' 'extern velko_test_clear_proc velko_test_clear;' \
  '#define glClear velko_test_clear' '#define glBindBuffer velko_test_bind_buffer' '#include "apps/shell/app.h"' \
  '#include "engine/render/renderer.h"' 'void clear() { glClear(0); }' >"$work/headers/gl_loader_macros.cpp"
compile_header() {  # unit, compiler...
  local unit=$1
  shift
  "$@" -std=c++20 -Wall -Wextra -Wpedantic -Werror -I prefix/include/velko -c "$unit" -o "${unit%.cpp}.o" >"${unit%.cpp}.err" 2>&1
}
export -f compile_header
compiler=($launcher "$cxx")
if ! (cd "$work" && find headers -name '*.cpp' -print0 |
      xargs -0 -P "$jobs" -I{} bash -c 'compile_header "$@"' _ {} "${compiler[@]}"); then
  for err in "$work"/headers/*.err; do
    if [[ -s $err ]]; then
      echo "--- $(basename "$err" .err):"
      head -20 "$err"
    fi
  done >&2
  fail "installed headers that do not compile on their own or beside the GL headers (above)"
fi
passed "$(wc -l <"$work/headers.txt") public headers compile on their own and beside <GL/gl.h> either way"

# --- 4. The examples against the install ---
example=(-DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx"
         -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
[[ -n $launcher ]] && example+=(-DCMAKE_CXX_COMPILER_LAUNCHER="$launcher")
logged examples-configure "the examples do not configure against the install" \
  cmake -S examples -B "$work/examples" -G Ninja "${example[@]}"
logged examples-build "the examples do not build against the install" cmake --build "$work/examples" -j "$jobs"
# pkg-config users get the same program from velko.pc's flags alone: the compile line holds
# the engine's include folder alone (no third-party one: no engine header includes one), the
# link line the engine's libraries and those they link.
pc_cflags=$(PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig pkg-config --cflags velko) || fail "pkg-config cannot resolve velko.pc"
[[ $pc_cflags =~ ^-I[^\ ]+/include/velko\ ?$ ]] || fail "velko.pc's compile flags are more than its include folder: $pc_cflags"
pc_libs=$(PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig pkg-config --libs velko)
"$cxx" -o "$work/examples/hello_velko_pc" "$work/examples/hello_velko/CMakeFiles/hello_velko.dir/hello_velko.cpp.o" $pc_libs ||
  fail "examples/hello_velko does not link with pkg-config's flags: $pc_libs"
# The CMake package links the same libraries without their include folders either.
! grep -q "bullet\|/AL\b\|stb" "$work/examples/compile_commands.json" ||
  fail "the CMake package puts the engine's third-party include folders on a game's compile line"
mkdir "$work/run"
run_example() {  # name, arguments...
  local name=$1
  shift
  (cd "$work/run" && "$work/examples/$name/$name" --headless --size 160x90 "$@") >"$work/$name.log" 2>&1 ||
    { cat "$work/$name.log" >&2; fail "$name failed"; }
}
picture() {  # mode, file, what failed, arguments...
  python3 tests/install/picture_check.py "$1" "$2" "${@:4}" || fail "$3"
}
run_example hello_velko --frames 20 --quality low --walk --screenshot hello.png
picture varied "$work/run/hello.png" "hello_velko's picture is empty"
walked=$(sed -n 's/.*hello_velko: the player walked \([0-9.]*\) m.*/\1/p' "$work/hello_velko.log")
[[ -n $walked ]] && awk -v m="$walked" 'BEGIN { exit !(m >= 0.5) }' ||
  { cat "$work/hello_velko.log" >&2; fail "hello_velko's player did not walk (walked: ${walked:-nothing})"; }
run_example level_game --frames 45 --quality low --walk --screenshot level.png
picture varied "$work/run/level.png" "level_game's picture is empty"
picked=$(sed -n 's/.*level_game: \([0-9]*\) of 6 lanterns$/\1/p' "$work/level_game.log")
[[ ${picked:-0} -ge 2 ]] || { cat "$work/level_game.log" >&2; fail "level_game picked up ${picked:-no} lanterns"; }
# A level whose model is missing ends a game before a window opens: status 1 and one line
# naming the file (checkGameLevel).
printf 'velko-level 1\nimport "models/gone.glb"\n' >"$work/run/gone.vlevel"
for name in hello_velko level_game; do
  refused=0
  (cd "$work/run" && "$work/examples/$name/$name" --headless --frames 1 --level gone.vlevel) >"$work/$name-gone.log" 2>&1 ||
    refused=$?
  [[ $refused == 1 ]] && grep -q "$name: gone.vlevel: cannot read the level's model models/gone.glb (line 2): no such file" \
    "$work/$name-gone.log" && ! grep -q "Renderer ready" "$work/$name-gone.log" ||
    { cat "$work/$name-gone.log" >&2; fail "$name did not refuse a level whose model is missing (status $refused)"; }
done
run_example physics_playground --frames 40 --shoot 5 --quality low --screenshot physics.png
picture varied "$work/run/physics.png" "physics_playground's picture is empty"
grep -q "physics_playground: the ray hit Crate" "$work/physics_playground.log" &&
  grep -Eq "physics_playground: [1-9][0-9]* impacts heard, .*, mix peak 0\.[0-9]*[1-9]" "$work/physics_playground.log" ||
  { cat "$work/physics_playground.log" >&2; fail "physics_playground's ray hit nothing, or no impact was heard"; }
run_example ui_overlay --size 320x180 --frames 3 --screenshot overlay.png
picture panel "$work/run/overlay.png" "ui_overlay's panel is not over the 3D view" 16 16 250 170
passed "the four examples built against the install and ran: hello_velko walked $walked m, level_game picked up $picked lanterns"

# Installing the examples packages hello_velko; the package plays its own level from any folder.
logged examples-install "installing the examples did not package hello_velko" \
  cmake --install "$work/examples" --prefix "$work/games"
[[ -f $work/games/hello_velko-linux-x86_64.tar.gz ]] || fail "no hello_velko-linux-x86_64.tar.gz"
# Its HOW_TO_PLAY text, semicolons and all, is in README.txt.
grep -qxF "Keys: W / S or Up / Down walk; A / D or Left / Right turn; Shift runs, Space jumps, Escape quits." \
  "$work/games/hello_velko/README.txt" || { cat "$work/games/hello_velko/README.txt" >&2; fail "README.txt lacks hello_velko's HOW_TO_PLAY"; }
mkdir "$work/player"
(cd "$work/player" && "$work/games/hello_velko/run.sh" --headless --size 160x90 --frames 5 --quality low \
  --walk --screenshot packaged.png) >"$work/packaged.log" 2>&1 || { cat "$work/packaged.log" >&2; fail "the packaged hello_velko failed"; }
grep -q "hello_velko: $work/games/hello_velko/content/levels/hello_velko.vlevel" "$work/packaged.log" ||
  { cat "$work/packaged.log" >&2; fail "the packaged hello_velko did not play its own level"; }
picture varied "$work/player/packaged.png" "the packaged hello_velko's picture is empty"
passed "installing the examples packaged hello_velko with its controls in README.txt; the package played its level"

# --- 5. The installed viewer from an empty folder ---
mkdir "$work/empty"
viewer() {  # log name, arguments...
  local log=$work/$1.log
  shift
  (cd "$work/empty" && "$prefix/bin/velko-viewer" --headless --frames 1 --size 64x64 "$@") >"$log" 2>&1 ||
    { cat "$log" >&2; fail "the installed velko-viewer failed from an empty folder"; }
  if grep -q "Could not load\|was not found" "$log"; then
    cat "$log" >&2
    fail "the installed velko-viewer could not load what the install holds"
  fi
}
viewer viewer --screenshot viewer.png content/models/Fox.glb --hdri content/hdri/studio_small_09_1k.hdr
grep -qF "Shaders: $prefix/bin/../share/velko/engine/shaders" "$work/viewer.log" ||
  { cat "$work/viewer.log" >&2; fail "the installed velko-viewer did not read the installed shaders"; }
viewer viewer-default --screenshot default.png
grep -q "Imported content/models/Fox.glb" "$work/viewer-default.log" ||
  { cat "$work/viewer-default.log" >&2; fail "the installed velko-viewer without a model did not show the shipped fox"; }
passed "the installed velko-viewer found its model, sky and shaders from an empty folder, with and without a model given"

# --- 6. The engine as a subproject ---
# Both ways build the engine in Debug without optimisation and in unity units of 32 sources (the
# project's own choices, and the cheapest compile: a fifth less than units of 8). FetchContent
# goes first and fetches HEAD into the folder that add_subdirectory then takes, into the same
# build folder: the second configure starts from none of the engine's cached options, and ninja
# compiles again every unit whose command differs between the two ways; the rest stands.
git -C "$repo" diff --quiet HEAD -- . ':!build' 2>/dev/null ||
  echo "install_check: note: the subproject builds take the committed tree (HEAD), not the working tree's changes"
revision=$(git -C "$repo" rev-parse HEAD)
consumer=(-G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_UNITY_BUILD_BATCH_SIZE=32
          -DCMAKE_CXX_COMPILER="$cxx")
[[ -n $launcher ]] && consumer+=(-DCMAKE_CXX_COMPILER_LAUNCHER="$launcher")
export CCACHE_BASEDIR=$work
subproject() {  # how (subdirectory, fetchcontent), configure arguments...
  local how=$1
  shift
  logged "$how-configure" "the consumer project does not configure with the engine by $how" \
    cmake "$@" -S "$work/consumer-src" -B "$work/consumer" "${consumer[@]}"
  # The project's own settings stay its own; no CPack, no tests of the engine.
  grep -qx "build type: Debug" "$work/consumer/consumer_settings.txt" &&
    grep -qx "C++ standard: 17" "$work/consumer/consumer_settings.txt" &&
    grep -qx "unity: " "$work/consumer/consumer_settings.txt" ||
    { cat "$work/consumer/consumer_settings.txt" >&2; fail "the engine ($how) changed the project's own settings"; }
  ! grep -q "^CMAKE_UNITY_BUILD:" "$work/consumer/CMakeCache.txt" || fail "the engine ($how) set CMAKE_UNITY_BUILD in the cache"
  [[ ! -e $work/consumer/CPackConfig.cmake ]] || fail "the engine ($how) took over the project's CPack"
  logged "$how-targets" "ninja cannot list the project's targets" ninja -C "$work/consumer" -t targets all
  local built
  built=$(grep -E ': [A-Z_]*LINKER__' "$work/$how-targets.log" | sed 's/:.*//; s|.*/||' | sort | tr '\n' ' ')
  [[ $built == "consumer libvelko_shelld.a libvelkod.a " ]] ||
    fail "the project ($how) builds more than the engine, its shell and its own game: $built"
  logged "$how-build" "the consumer project does not build with the engine by $how" cmake --build "$work/consumer" -j "$jobs"
  [[ $("$work/consumer/consumer" --version) == "consumer 1.0" ]] || fail "the consumer ($how) does not run"
  [[ -z $(ctest --test-dir "$work/consumer" -N | grep "Test *#") ]] || fail "the engine's tests ($how) joined the project's"
  internal "$work/consumer" "$how"
}
# The engine's internal headers are out of a game's reach (the probe includes one).
internal() {  # build folder, how
  ! cmake --build "$1" --target consumer_internal_probe >"$work/$2-internal.log" 2>&1 &&
    grep -q "engine/render/renderer_internal.h: No such file" "$work/$2-internal.log" ||
    { cat "$work/$2-internal.log" >&2; fail "an internal header of the engine is within a game's reach ($2)"; }
}
cp -r tests/install/consumer "$work/consumer-src"
subproject fetchcontent -DVELKO_CONSUMER_FETCH=ON -DVELKO_CONSUMER_ENGINE="$repo" \
  -DVELKO_CONSUMER_REVISION="$revision" -DVELKO_CONSUMER_SOURCE="$work/engine" -DVELKO_INSTALL=ON \
  -DCMAKE_INSTALL_LIBDIR="$libdir"
[[ $(git -C "$work/engine" rev-parse HEAD) == "$revision" ]] || fail "FetchContent did not check out $revision"
logged fetchcontent-install "the project's cmake --install fails with the engine's install rules on" \
  cmake --install "$work/consumer" --prefix "$prefix"
for type in Debug Release; do
  logged "probe-$type" "find_package(Velko COMPONENTS engine shell) fails in a $type project" \
    cmake -S tests/install/probe -B "$work/probe-$type" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=$type
done
[[ $(sed 's|.*/||' "$work/probe-Debug/libraries.txt" | tr '\n' ' ') == "libvelkod.a libvelko_shelld.a " &&
   $(sed 's|.*/||' "$work/probe-Release/libraries.txt" | tr '\n' ' ') == "libvelko.a libvelko_shell.a " ]] ||
  fail "the package does not give each build type its own libraries: $(cat "$work"/probe-*/libraries.txt)"
if cmake -S tests/install/probe -B "$work/probe-missing" -DCMAKE_PREFIX_PATH="$prefix" \
     "-DVELKO_PROBE_COMPONENTS=engine;physics" >"$work/probe-missing.log" 2>&1 ||
   ! grep -q "Velko Engine has no component physics (its components: engine, shell)" "$work/probe-missing.log"; then
  cat "$work/probe-missing.log" >&2
  fail "find_package(Velko COMPONENTS physics) did not fail naming the component"
fi
# The engine's own cached options (VELKO_INSTALL above all), its install folders and FetchContent's
# go; the project's build type and compiler are given again.
subproject subdirectory -U 'VELKO_*' -U 'FETCHCONTENT_*' -U 'CMAKE_INSTALL_*' -DVELKO_CONSUMER_ENGINE="$work/engine"
grep -q "^VELKO_INSTALL:BOOL=OFF" "$work/consumer/CMakeCache.txt" ||
  fail "the engine taken by add_subdirectory turned its install rules on: $(grep "^VELKO_INSTALL:" "$work/consumer/CMakeCache.txt")"
logged subdirectory-install "the project's cmake --install fails" cmake --install "$work/consumer" --prefix "$work/game"
[[ $(cd "$work/game" && find . -type f) == "./bin/consumer" ]] ||
  fail "the project's install holds more than its game: $(cd "$work/game" && find . -type f | head)"
# The same game's source against the install: the same include layout.
package=(-G Ninja -DVELKO_CONSUMER_PACKAGE=ON -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release
         -DCMAKE_CXX_COMPILER="$cxx")
[[ -n $launcher ]] && package+=(-DCMAKE_CXX_COMPILER_LAUNCHER="$launcher")
logged package-configure "the consumer project does not configure against the install" \
  cmake -S "$work/consumer-src" -B "$work/consumer-package" "${package[@]}"
logged package-build "the consumer's source does not build against the install" cmake --build "$work/consumer-package"
[[ $("$work/consumer-package/consumer" --version) == "consumer 1.0" ]] || fail "the consumer built against the install does not run"
internal "$work/consumer-package" package
passed "the engine as a subproject by FetchContent and add_subdirectory built only itself, its shell and the game; the game's <velko/...> includes built there and against the install, internal headers out of reach; Debug and Release exports side by side; components checked"

# --- 7. The packages' files, and lintian's verdict ---
for deb in "${debs[@]}"; do
  package=$(dpkg-deb -f "$deb" Package)
  dpkg-deb -c "$deb" | awk -v p="$package" '$1 !~ /^d/ { sub(/^\.\//, "", $6); print p " " $6 }' |
    sed -e 's|/VelkoTargets-[a-z]*\.cmake$|/VelkoTargets-<config>.cmake|' -e "s|/$libdir/|/<libdir>/|" \
        -e 's|^\(libvelko-dev usr/share/doc/velko/reference/\).*|\1...|'
done | sort -u >"$work/files.txt"
{
  grep -v '^#' tests/install/package_files.txt | sed '/^$/d'
  for f in engine/shaders/*.vert engine/shaders/*.frag engine/shaders/*.glsl; do echo "velko usr/share/velko/$f"; done
  for f in content/showcase/*; do if [[ -f $f ]]; then echo "velko usr/share/velko/$f"; fi; done
} | sort >"$work/expected.txt"
if ! diff -u "$work/expected.txt" "$work/files.txt" >"$work/files.diff"; then
  cat "$work/files.diff" >&2
  fail "the packages' files differ from tests/install/package_files.txt (- expected, + packaged); if the change is meant, update the list"
fi
lintian_status=0
wait "$lintian_pid" || lintian_status=$?
lintian_pid=
if ((lintian_status != 0)) || grep -qE "^[EW]: " "$work/lintian.log"; then
  cat "$work/lintian.log" >&2
  fail "lintian found errors or warnings, or failed (status $lintian_status; above)"
fi
notes=$(grep -cE "^[IP]: " "$work/lintian.log" || true)
passed "the packages hold the expected $(wc -l <"$work/files.txt") files; lintian: no error, no warning ($notes informational tags)"
