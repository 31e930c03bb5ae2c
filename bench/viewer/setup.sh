#!/usr/bin/env bash
# What bench/viewer/viewer_vs_f3d.sh needs beyond scripts/setup.sh: Debian's f3d (the viewer
# it is timed against) and xvfb-run (f3d draws through GLX, so it needs an X server even
# for a PNG). Not part of the main job's set-up. Idempotent; needs root or sudo.
set -euo pipefail
missing=()
for p in f3d xvfb xauth time; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
