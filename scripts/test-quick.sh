#!/usr/bin/env bash
# The quick developer loop: builds the developer build (`build`, or the folder given) and runs
# every ctest entry not labelled `slow` (no end-to-end program runs, no heavy GL suites), in
# parallel. Extra arguments go to ctest (e.g. -R Png). The full run stays scripts/test.sh.
#
#   bash scripts/test-quick.sh [build-folder] [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
if [[ $# -gt 0 && $1 != -* ]]; then
  build=$1
  shift
fi
jobs=${VELKO_TEST_JOBS:-$(nproc)}
[[ -f $build/CMakeCache.txt ]] || cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j "$jobs"
export LP_NUM_THREADS=${LP_NUM_THREADS:-2}
ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE slow "$@"
