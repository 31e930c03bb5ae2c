#!/usr/bin/env bash
# The main job, headless: the most complete program the engine has so far.
# Usage: main_job.sh <build dir> <output dir>
set -euo pipefail
build=$1
out=$2
"$build/tools/velko-noise" "$out/noise.png"
echo "main job: wrote $out/noise.png"
