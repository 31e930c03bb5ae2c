#!/usr/bin/env bash
# Three packaged games on a player's clean machine: a Debian 12 root made by debootstrap
# (minbase) that installs nothing but what the games' README.txt asks for (their apt-get
# lines: the base's packages), then each game's archive unpacked there and run headless from
# another folder:
#
#   - the starter island, packaged by `velko-editor --package`;
#   - FoxYard, a level that imports the skinned Fox and plays a sound beside it, packaged the
#     same way;
#   - examples/hello_velko, built against the installed engine and packaged by its
#     velko_package_game at `cmake --install`.
#
# Each must end with status 0 and write its picture, FoxYard a sound that is not silent. The
# output lists the packages in the root, each run's output, the pictures' sizes and the
# sound's level; the pictures and the sound are kept in the output folder.
#
#   sudo bash scripts/game_root_check.sh <build folder> [output folder] [root folder]
#
# Needs root, debootstrap, python3 and a Debian mirror: the one this machine's apt
# configuration uses (scripts/debian_root.sh), or VELKO_DEBIAN_MIRROR. A few minutes, most of
# them debootstrap's; not part of CI (scripts/test.sh), like package_root_check.sh. A root
# folder that exists already is used again as debootstrap left it, and kept; the packages the
# games ask for are installed into it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/debian_root.sh
build=$(cd "${1:?usage: game_root_check.sh <build folder> [output folder] [root folder]}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/velko-game-root.XXXXXX")
out=${2:-$work/out}
root=${3:-$work/root}
mkdir -p "$out"
out=$(cd "$out" && pwd)
root_check_start game_root_check
logged() {  # logged <what failed> <command>...: the command's output goes to the log, shown on failure
  local what=$1
  shift
  "$@" >>"$work/build.log" 2>&1 || { tail -40 "$work/build.log" >&2; fail "$what"; }
}
editor=$build/editor/velko-editor
games=$work/games
mkdir -p "$games"

# --- The three packages, made on this machine ---
say "packaging the starter island"
logged "velko-editor --package failed for the island" \
  env LP_NUM_THREADS=2 "$editor" --headless --size 320x180 --package "$games"

say "packaging FoxYard (the skinned Fox and a chime)"
project=$work/project
mkdir -p "$project/levels/sounds"
ln -s "$PWD/content" "$project/content"
python3 - "$project/levels/sounds/chime.wav" <<'EOF'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(22050)
    w.writeframes(b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * 660 * i / 22050))) for i in range(22050)))
EOF
cat >"$project/levels/FoxYard.vlevel" <<'EOF'
velko-level 1
import "content/models/Fox.glb"
environment  hdri "content/hdri/studio_small_09_1k.hdr" 0 1
entity "Floor"
  transform 0 0 0  0 0 0 1  40 1 40
  mesh "Plane"
end
entity "Start"
  transform 0 0 -3  0 0 0 1  1 1 1
  playerstart
end
entity "Fox"
  transform 1 0 3  0 0 0 1  0.015 0.015 0.015
end
entity "fox"
  parent 2
  mesh "Fox/fox1"  maps "Fox/Image 0" "-" "-" "-" "-"
  animator "Fox/Skin 0" "Survey"
end
entity "Chime"
  audio "sounds/chime.wav"  volume 0.8  loop 1  spatial 0  autoplay 1
end
EOF
(cd "$project" && logged "velko-editor --package failed for FoxYard" \
  env LP_NUM_THREADS=2 "$editor" --headless --size 320x180 --level levels/FoxYard.vlevel --package "$games")

say "packaging examples/hello_velko through velko_package_game"
logged "cmake --install of the engine failed" cmake --install "$build" --prefix "$work/prefix"
logged "hello_velko does not configure against the install" \
  cmake -S examples/hello_velko -B "$work/hello" -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_BUILD_TYPE=Release
logged "hello_velko does not build" cmake --build "$work/hello" -j "$(nproc)"
logged "hello_velko's install (its packaging) failed" cmake --install "$work/hello" --prefix "$work/hello-install"
cp "$work/hello-install/hello_velko-linux-x86_64.tar.gz" "$games/"
for archive in "$games"/*.tar.gz; do
  say "$(basename "$archive"): $(stat -c %s "$archive") bytes"
done

# --- The player's machine ---
debian_root_up

# What the READMEs ask a player to install: each game's one apt-get line, nothing else.
packages=$(for archive in "$games"/*.tar.gz; do
  tar -xzOf "$archive" --wildcards '*/README.txt' | sed -n 's/^ *sudo apt-get install //p'
done | tr ' ' '\n' | sort -u | tr '\n' ' ')
[[ -n $packages ]] || fail "no README.txt gives an apt-get line"
say "the READMEs ask for: $packages"
in_root apt-get update -qq >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get update failed"; }
# shellcheck disable=SC2086  # one word a package
in_root apt-get install -y -qq --no-install-recommends $packages >>"$work/apt.log" 2>&1 ||
  { tail -30 "$work/apt.log" >&2; fail "the READMEs' packages do not install"; }
in_root dpkg-query -W -f '${Package} ${Version}\n' >"$out/root-packages.txt"
say "the root holds $(wc -l <"$out/root-packages.txt") packages ($out/root-packages.txt):"
tr '\n' ' ' <"$out/root-packages.txt" | fold -s -w 100 | sed 's/^/    /'
echo

# --- The games, unpacked and run from another folder ---
rm -rf "$root/tmp/games"
mkdir -p "$root/tmp/games/run"
status=0
for archive in "$games"/*.tar.gz; do
  name=$(basename "$archive" -linux-x86_64.tar.gz)
  tar -xzf "$archive" -C "$root/tmp/games"
  args=(--headless --size 320x180 --frames 30 --quality low --screenshot "$name.png")
  [[ $name == FoxYard ]] && args+=(--wav "$name.wav")
  say "running $name: run.sh ${args[*]}"
  set +e
  in_root bash -c 'cd /tmp/games/run && LP_NUM_THREADS=2 "$@"' run "/tmp/games/$name/run.sh" "${args[@]}" >"$work/$name.log" 2>&1
  code=$?
  set -e
  sed 's/^/    /' "$work/$name.log"
  say "$name: status $code"
  ((code == 0)) || status=1
  if [[ -s $root/tmp/games/run/$name.png ]]; then
    cp "$root/tmp/games/run/$name.png" "$out/"
    say "$name: picture $out/$name.png ($(stat -c %s "$out/$name.png") bytes)"
  else
    say "$name: no picture"
    status=1
  fi
  if [[ $name == FoxYard ]]; then
    cp "$root/tmp/games/run/$name.wav" "$out/" 2>/dev/null || true
    rms=$(python3 - "$out/$name.wav" <<'EOF'
import math, struct, sys, wave
try:
    with wave.open(sys.argv[1], "rb") as w:
        data = w.readframes(w.getnframes())
        width = w.getsampwidth()
except Exception:
    print(0.0); sys.exit()
if width == 2:
    samples = [s / 32768.0 for s in struct.unpack("<%dh" % (len(data) // 2), data)]
else:
    samples = list(struct.unpack("<%df" % (len(data) // 4), data))
print("%.4f" % math.sqrt(sum(s * s for s in samples) / max(1, len(samples))))
EOF
)
    say "$name: sound $out/$name.wav, rms $rms"
    python3 -c "import sys; sys.exit(0 if float('$rms') > 0.01 else 1)" || { say "$name: the sound is silent"; status=1; }
  fi
done
((status == 0)) || fail "a game failed in the clean root (above)"
say "all three games ran in the clean root with only the base's packages"
