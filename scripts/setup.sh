#!/usr/bin/env bash
# Installs the Debian 12 packages that Velko Engine builds, tests and runs with.
# Idempotent: installs only what is missing (needs root, as on the CI machines).
set -euo pipefail

packages=(
  # toolchain and test tools
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev python3 python3-pil
  # the Debian packages: their run-time dependencies (dpkg-shlibdeps, when cpack makes them),
  # lintian's check of both, the API reference (Doxygen), the subproject checks (git)
  dpkg-dev lintian doxygen git
  # window, GL context, input and the shared-memory present (MIT-SHM)
  libx11-dev libxi-dev libxext-dev libxtst-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
  xvfb xauth xdotool
  # images, physics, audio, glTF
  libstb-dev libbullet-dev libopenal-dev libsndfile1-dev nlohmann-json3-dev
  libspng-dev libjpeg62-turbo-dev
  # compressed glTF: Draco meshes, WebP images, meshoptimizer's decoders (also the simplifier
  # benchmark's comparison)
  libdraco-dev libwebp-dev libmeshoptimizer-dev
  # only for the job pool benchmark's comparison
  libtbb-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
