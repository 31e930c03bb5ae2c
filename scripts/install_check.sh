#!/usr/bin/env bash
# Checks a finished build the way a user meets it once installed:
#   1. `cmake --install` into a temporary prefix, which is then moved (a moved install must
#      still find its data and its CMake package);
#   2. every installed public header compiles on its own, against the installed include
#      folder alone;
#   3. examples/hello_velko builds against the install with a CMake configure of its own (and
#      links with velko.pc's flags too) and runs headless to a PNG that is not empty, its
#      player having walked; installing it packages it (velko_package_game), and the package's
#      launcher plays its level from another folder;
#   4. the installed velko-viewer, started from an empty folder outside the tree, finds the
#      sample model and sky the repository ships under the prefix ("Could not load" nowhere);
#   5. `cpack -G DEB` makes velko_<version>_amd64.deb, whose files match
#      tests/install/package_files.txt (plus the shaders of engine/shaders and any fetched
#      content/showcase models).
# scripts/test.sh runs it on its GCC Release build; by hand:
#
#   bash scripts/install_check.sh build/gcc-release
#
# Needs Mesa's EGL (headless, as the tests run), python3 and dpkg-dev (scripts/setup.sh).
#   VELKO_TEST_JOBS   parallel header compiles (default: the number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: install_check.sh <build folder>}
build=$(cd "$build" && pwd)
jobs=${VELKO_TEST_JOBS:-$(nproc)}
# The prefix, the example's build and the folders the programs run in lie outside the tree.
work=$(mktemp -d "${TMPDIR:-/tmp}/velko-install-check.XXXXXX")
trap 'rm -rf "$work"' EXIT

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

version=$(cached CMAKE_PROJECT_VERSION)
cxx=$(cached CMAKE_CXX_COMPILER)
launcher=$(cached CMAKE_CXX_COMPILER_LAUNCHER)
# The programs keep their caches in the work folder (a user's would go to their home), and
# share the test runs' compiled shaders; nothing is taken from the caller's data folder.
export MESA_SHADER_CACHE_DIR=${MESA_SHADER_CACHE_DIR:-$(cached VELKO_SHADER_CACHE_DIR)}
export VELKO_MESH_CACHE=$work/mesh-cache VELKO_THUMBNAIL_CACHE=$work/thumbnail-cache
export LP_NUM_THREADS=${LP_NUM_THREADS:-2}
unset VELKO_DATA_DIR

# --- 1. Install, then move the prefix ---
cmake --install "$build" --prefix "$work/staged" >"$work/install.log" || { cat "$work/install.log" >&2; fail "cmake --install failed"; }
mv "$work/staged" "$work/prefix"
prefix=$(cd "$work/prefix" && pwd -P)  # as the programs see their own folder

# --- 2. Each public header on its own ---
# One translation unit per header, compiled to an object through the build's compiler cache
# when it has one (the headers rarely change between runs). The paths are relative to the work
# folder, so that the commands are the same in every run wherever that folder is.
(cd "$prefix/include" && find . -name '*.h' | sed 's|^\./||' | sort) >"$work/headers.txt"
[[ -s $work/headers.txt ]] || fail "no headers installed"
mkdir "$work/headers"
while read -r header; do
  printf '#include "%s"\n' "$header" >"$work/headers/${header//\//_}.cpp"
done <"$work/headers.txt"
compile_header() {  # unit, compiler...
  local unit=$1
  shift
  "$@" -std=c++20 -Wall -Wextra -Wpedantic -Werror -I prefix/include -c "$unit" -o "${unit%.cpp}.o" >"${unit%.cpp}.err" 2>&1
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
  fail "installed headers that do not compile on their own (above)"
fi
passed "the install is in place; its $(wc -l <"$work/headers.txt") public headers compile on their own"

# --- 3. The example game against the install ---
example=(-DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx"
         -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror")
[[ -n $launcher ]] && example+=(-DCMAKE_CXX_COMPILER_LAUNCHER="$launcher")
cmake -S examples/hello_velko -B "$work/hello" -G Ninja "${example[@]}" >"$work/hello-configure.log" 2>&1 ||
  { cat "$work/hello-configure.log" >&2; fail "examples/hello_velko does not configure against the install"; }
cmake --build "$work/hello" >"$work/hello-build.log" 2>&1 ||
  { cat "$work/hello-build.log" >&2; fail "examples/hello_velko does not build against the install"; }
# pkg-config users get the same program from velko.pc's flags alone.
pc_libs=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --libs velko) || fail "pkg-config cannot resolve velko.pc"
"$cxx" -o "$work/hello/hello_velko_pc" "$work/hello/CMakeFiles/hello_velko.dir/hello_velko.cpp.o" $pc_libs ||
  fail "examples/hello_velko does not link with pkg-config's flags: $pc_libs"
mkdir "$work/game"
(cd "$work/game" && "$work/hello/hello_velko" --headless --size 160x90 --frames 20 --quality low --walk \
  --screenshot hello.png) >"$work/game.log" 2>&1 || { cat "$work/game.log" >&2; fail "hello_velko failed"; }
# Not one flat colour: the island, the sky and the player each take their share of the picture.
# (The screenshot is 8-bit RGB, read here with the standard library alone.)
python3 - "$work/game/hello.png" <<'PNG' || { cat "$work/game.log" >&2; fail "hello_velko's picture is empty"; }
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
pos, chunks = 8, {}
while pos < len(data):
    size, kind = struct.unpack(">I4s", data[pos:pos + 8])
    chunks[kind] = chunks.get(kind, b"") + data[pos + 8:pos + 8 + size]
    pos += 12 + size
width, height, depth, colour = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
if depth != 8 or colour != 2:
    sys.exit(f"{sys.argv[1]}: not 8-bit RGB")
raw, stride, previous, counts = zlib.decompress(chunks[b"IDAT"]), width * 3, bytes(width * 3), {}
for y in range(height):
    kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):  # undo the row filter
        a, b, c = line[i - 3] if i >= 3 else 0, previous[i], previous[i - 3] if i >= 3 else 0
        p = a + b - c
        paeth = a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c
        line[i] = (line[i] + (0, a, b, (a + b) // 2, paeth)[kind]) & 255
    for x in range(0, stride, 3):
        counts[bytes(line[x:x + 3])] = counts.get(bytes(line[x:x + 3]), 0) + 1
    previous = line
biggest = max(counts.values())
if len(counts) < 64 or biggest > width * height // 2:
    sys.exit(f"{sys.argv[1]}: {len(counts)} colours, the commonest on {biggest} of {width * height} pixels")
PNG
walked=$(sed -n 's/.*hello_velko: the player walked \([0-9.]*\) m.*/\1/p' "$work/game.log")
[[ -n $walked ]] && awk -v m="$walked" 'BEGIN { exit !(m >= 0.5) }' ||
  { cat "$work/game.log" >&2; fail "hello_velko's player did not walk (walked: ${walked:-nothing})"; }
passed "examples/hello_velko built against the install; its player walked $walked m"

# The example's install packages it; the package plays its own level from any folder.
cmake --install "$work/hello" --prefix "$work/hello-installed" >"$work/hello-install.log" 2>&1 ||
  { cat "$work/hello-install.log" >&2; fail "installing examples/hello_velko did not package it"; }
[[ -f $work/hello-installed/hello_velko-linux-x86_64.tar.gz ]] || fail "no hello_velko-linux-x86_64.tar.gz"
mkdir "$work/player"
(cd "$work/player" && "$work/hello-installed/hello_velko/run.sh" --headless --size 160x90 --frames 5 --quality low \
  --walk --screenshot packaged.png) >"$work/packaged.log" 2>&1 || { cat "$work/packaged.log" >&2; fail "the packaged hello_velko failed"; }
grep -q "hello_velko: $work/hello-installed/hello_velko/bin/../content/levels/hello_velko.vlevel" "$work/packaged.log" ||
  { cat "$work/packaged.log" >&2; fail "the packaged hello_velko did not play its own level"; }
[[ -s $work/player/packaged.png ]] || fail "the packaged hello_velko wrote no picture"
passed "installing examples/hello_velko packaged it; the package played its level"

# --- 4. The installed viewer from an empty folder ---
mkdir "$work/empty"
(cd "$work/empty" && "$prefix/bin/velko-viewer" --headless --frames 1 --size 64x64 --screenshot viewer.png \
  content/models/Fox.glb --hdri content/hdri/studio_small_09_1k.hdr) >"$work/viewer.log" 2>&1 ||
  { cat "$work/viewer.log" >&2; fail "the installed velko-viewer failed from an empty folder"; }
if grep -q "Could not load" "$work/viewer.log"; then
  cat "$work/viewer.log" >&2
  fail "the installed velko-viewer could not load what the install holds"
fi
grep -qF "Shaders: $prefix/bin/../share/velko/engine/shaders" "$work/viewer.log" ||
  { cat "$work/viewer.log" >&2; fail "the installed velko-viewer did not read the installed shaders"; }
passed "the installed velko-viewer found its model, sky and shaders from an empty folder"

# --- 5. The Debian package and its files ---
(cd "$build" && cpack -G DEB -B "$work/deb") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$work/deb/velko_${version}_amd64.deb
[[ -f $deb ]] || { ls "$work/deb" >&2; fail "no velko_${version}_amd64.deb"; }
grep -q "^Depends: .*libbullet" <(dpkg-deb -f "$deb") || fail "the package declares no run-time libraries: $(dpkg-deb -f "$deb" Depends)"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' |
  sed 's|/VelkoTargets-[a-z]*\.cmake$|/VelkoTargets-<config>.cmake|' | sort >"$work/files.txt"
{
  grep -v '^#' tests/install/package_files.txt | sed '/^$/d'
  for f in engine/shaders/*.vert engine/shaders/*.frag engine/shaders/*.glsl; do echo "usr/share/velko/$f"; done
  for f in content/showcase/*; do if [[ -f $f ]]; then echo "usr/share/velko/$f"; fi; done
} | sort >"$work/expected.txt"
if ! diff -u "$work/expected.txt" "$work/files.txt" >"$work/files.diff"; then
  cat "$work/files.diff" >&2
  fail "the package's files differ from tests/install/package_files.txt (- expected, + packaged); if the change is meant, update the list"
fi
passed "$(basename "$deb") ($(du -k "$deb" | cut -f1) KiB) holds the expected $(wc -l <"$work/files.txt") files"
