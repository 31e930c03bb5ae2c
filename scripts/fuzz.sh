#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -d fuzz ]] || exit 0
seconds=${VELKO_FUZZ_SECONDS:-60}
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELKO_FUZZ=ON -DVELKO_TESTS=OFF -DVELKO_BENCH=OFF >/dev/null
cmake --build "$build" --target velko_fuzzers
for f in "$build"/fuzz/fuzz_*; do
  [[ -x $f ]] || continue
  name=$(basename "$f")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds=fuzz/seeds/${name#fuzz_}
  echo "fuzz: $name for ${seconds}s"
  ASAN_OPTIONS=detect_leaks=1 "$f" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "$corpus" $( [[ -d $seeds ]] && echo "$seeds" ) 2>&1 | tail -n 12
done
echo "fuzz: no crashes"
