#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs every one of them (fuzz/fuzz_<name>.cpp)
# for a bounded time, starting from its seed inputs in fuzz/seeds/<name>/ (kept in the
# repository) plus what earlier runs found (build/fuzz/corpus/<name>/). A new target needs no
# change here. Targets run side by side, one per core.
#
#   VELKO_FUZZ_SECONDS   seconds per target (default 45)
#   VELKO_FUZZ_JOBS      targets at a time (default: the number of cores)
#   VELKO_FUZZ_BUILD     an existing clang build configured with -DVELKO_FUZZ=ON to take the
#                        targets from (the test script's sanitizer build); default: build/fuzz,
#                        configured here
#
# A crash, leak, timeout or an input needing more than VELKO_FUZZ_RSS_MB (default 1024) MB
# fails the run; the input is kept in build/fuzz/artifacts/<name>/ and its path printed.
set -euo pipefail
cd "$(dirname "$0")/.."
shopt -s nullglob
sources=(fuzz/fuzz_*.cpp)
((${#sources[@]})) || exit 0

seconds=${VELKO_FUZZ_SECONDS:-45}
jobs=${VELKO_FUZZ_JOBS:-$(nproc)}
rss_mb=${VELKO_FUZZ_RSS_MB:-1024}
build=${VELKO_FUZZ_BUILD:-build/fuzz}
if [[ -z ${VELKO_FUZZ_BUILD:-} ]]; then
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELKO_FUZZ=ON -DVELKO_TESTS=OFF -DVELKO_BENCH=OFF "${launcher[@]}" >/dev/null
fi
cmake --build "$build" --target velko_fuzzers

# Runs one target; its whole output goes to $build/logs/<name>.log.
run_target() {
  local name=$1 exe="$build/fuzz/fuzz_$1"
  local corpus="$build/corpus/$name" artifacts="$build/artifacts/$name/" seeds="fuzz/seeds/$name"
  mkdir -p "$corpus" "$artifacts" "$build/logs"
  local dirs=("$corpus")
  [[ -d $seeds ]] && dirs+=("$seeds")
  ASAN_OPTIONS=detect_leaks=1 "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb="$rss_mb" \
    -artifact_prefix="$artifacts" -print_final_stats=1 "${dirs[@]}" >"$build/logs/$name.log" 2>&1
}

names=()
for src in "${sources[@]}"; do
  name=$(basename "$src" .cpp)
  names+=("${name#fuzz_}")
done

echo "fuzz: ${#names[@]} targets, ${seconds}s each, $jobs at a time"
declare -A pid_of=()
running=0
for name in "${names[@]}"; do
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$name" &
  pid_of[$name]=$!
  running=$((running + 1))
done
failed=0
for name in "${names[@]}"; do
  status=0
  wait "${pid_of[$name]}" || status=$?
  log="$build/logs/$name.log"
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  rss=$(grep -o 'stat::peak_rss_mb: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  if ((status == 0)); then
    echo "fuzz: $name: ok, ${runs:-?} executions, peak ${rss:-?} MB"
  else
    failed=1
    echo "fuzz: $name: FAILED (status $status); last lines of $log:"
    tail -n 40 "$log"
  fi
done
if ((failed)); then
  echo "fuzz: failures; the inputs are in $build/artifacts/"
  exit 1
fi
echo "fuzz: no findings"
