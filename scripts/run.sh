#!/usr/bin/env bash
# Sets up a fresh machine, builds the engine and its programs (release), and runs the main
# job headless. Output goes to out/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKO_TESTS=OFF >/dev/null
cmake --build build/release
mkdir -p out
bash scripts/main_job.sh build/release out
