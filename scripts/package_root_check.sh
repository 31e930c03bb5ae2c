#!/usr/bin/env bash
# The two Debian packages where nothing else of the engine is: a clean Debian 12 root made with
# debootstrap, given a developer's tools (cmake, g++, man), then
#
#   apt-get install ./velko_<version>_<arch>.deb ./libvelko-dev_<version>_<arch>.deb
#
# and nothing more. Checks there that a new project with find_package(Velko) configures, builds
# and runs headless (examples/hello_velko, copied out of the tree), that `man velko-viewer`
# shows its page, and that the installed velko-viewer shows its fox from an empty folder.
#
#   sudo bash scripts/package_root_check.sh <build folder> [root folder]
#
# Needs root, debootstrap and a Debian mirror: the one this machine's apt configuration uses
# (scripts/debian_root.sh), or VELKO_DEBIAN_MIRROR; a few minutes, most of them debootstrap's.
# Not part of CI (scripts/test.sh): install_check.sh checks the packages' files and lintian there. A root
# folder that exists already is used again as debootstrap left it (not the packages' state: they
# are installed again), and kept.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:?usage: package_root_check.sh <build folder> [root folder]}" && pwd)
source scripts/debian_root.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/velko-package-root.XXXXXX")
root=${2:-$work/root}
root_check_start package_root_check

(cd "$build" && cpack -G DEB -B "$work/deb") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debian_root_up

# A developer's machine: the compiler, CMake and the manual pages' reader.
in_root apt-get update -qq >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get update failed"; }
in_root apt-get install -y -qq --no-install-recommends cmake g++ make man-db >>"$work/apt.log" 2>&1 ||
  { tail -30 "$work/apt.log" >&2; fail "the developer's tools do not install"; }

# The packages, by apt-get alone.
rm -rf "$root/tmp/velko"
mkdir -p "$root/tmp/velko/game"
cp "$work"/deb/*.deb "$root/tmp/velko/"
in_root bash -c 'cd /tmp/velko && apt-get install -y -qq ./velko_*.deb ./libvelko-dev_*.deb' >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "apt-get install of the two packages failed"; }
say "apt-get installed $(cd "$work/deb" && ls *.deb | tr '\n' ' ')"

# A new project: the example game, out of the tree, configured with nothing but its own
# CMakeLists.txt (find_package(Velko) finds /usr by itself).
cp examples/hello_velko/CMakeLists.txt examples/hello_velko/hello_velko.cpp "$root/tmp/velko/game/"
in_root bash -c 'cd /tmp/velko/game && cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j "$(nproc)"' \
  >"$work/game.log" 2>&1 || { cat "$work/game.log" >&2; fail "a new project with find_package(Velko) does not build"; }
in_root bash -c 'cd /tmp/velko/game && LP_NUM_THREADS=2 build/hello_velko --headless --size 160x90 --frames 10 --quality low --walk --screenshot hello.png' \
  >>"$work/game.log" 2>&1 || { cat "$work/game.log" >&2; fail "the new project's game does not run"; }
[[ -s $root/tmp/velko/game/hello.png ]] || fail "the game wrote no picture"
say "a new project found the engine with find_package(Velko), built and ran headless"

# The manual page, and the installed viewer with its own defaults from an empty folder.
in_root bash -c 'MANWIDTH=80 man velko-viewer 2>&1' >"$work/man.txt" || true
grep -q "velko-viewer - show a glTF 2.0 model under an HDR sky" "$work/man.txt" ||
  { cat "$work/man.txt" >&2; fail "man velko-viewer does not show the page"; }
say "man velko-viewer: $(grep -c "" "$work/man.txt") lines, starting: $(grep -m1 "velko-viewer -" "$work/man.txt" | sed 's/^ *//')"
in_root bash -c 'mkdir -p /tmp/velko/empty && cd /tmp/velko/empty && LP_NUM_THREADS=2 velko-viewer --headless --size 64x64 --screenshot fox.png' \
  >"$work/viewer.log" 2>&1 || { cat "$work/viewer.log" >&2; fail "the installed velko-viewer failed"; }
grep -q "Imported content/models/Fox.glb" "$work/viewer.log" && ! grep -q "Could not load" "$work/viewer.log" ||
  { cat "$work/viewer.log" >&2; fail "the installed velko-viewer did not show its fox"; }
say "the installed velko-viewer showed its fox from an empty folder"
