#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs every one of them (fuzz/fuzz_<name>.cpp)
# for a bounded time, starting from its seed inputs in fuzz/seeds/<name>/ (kept in the
# repository) plus what earlier runs found (build/fuzz/corpus/<name>/). A new target needs no
# change here. Targets run side by side, one per core, the cores' time shared out evenly.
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

# Runs one target for the given seconds; its output is added to $build/logs/<name>.log and its
# exit status to $build/logs/<name>.status (a target can run in two parts, see below).
run_target() {
  local name=$1 secs=$2 exe="$build/fuzz/fuzz_$1"
  local corpus="$build/corpus/$name" artifacts="$build/artifacts/$name/" seeds="fuzz/seeds/$name"
  mkdir -p "$corpus" "$artifacts"
  local dirs=("$corpus")
  [[ -d $seeds ]] && dirs+=("$seeds")
  local status=0
  ASAN_OPTIONS=detect_leaks=1 "$exe" -max_total_time="$secs" -timeout=10 -rss_limit_mb="$rss_mb" \
    -artifact_prefix="$artifacts" -print_final_stats=1 "${dirs[@]}" >>"$build/logs/$name.log" 2>&1 || status=$?
  echo "$status" >>"$build/logs/$name.status"
}

names=()
for src in "${sources[@]}"; do
  name=$(basename "$src" .cpp)
  names+=("${name#fuzz_}")
done
mkdir -p "$build/logs"
for name in "${names[@]}"; do
  : >"$build/logs/$name.log"
  : >"$build/logs/$name.status"
done

# The cores share the work evenly: with more targets than cores, the targets are laid end to
# end on `jobs` lanes of equal length (seconds x targets / jobs, rounded up), and a target that
# does not fit at the end of one lane goes on at the start of the next. Both parts fuzz the same
# corpus one after the other, so every target still gets its seconds of one core, and no core
# waits while the last target runs alone. A piece shorter than a few seconds (mostly the
# corpus replay) is not worth a start: the lane ends early and the next one takes it all.
lanes=$jobs
((lanes > ${#names[@]})) && lanes=${#names[@]}
lane_seconds=$(((seconds * ${#names[@]} + lanes - 1) / lanes))
min_piece=5
declare -a lane_pieces=()
lane=0
left=$lane_seconds
for name in "${names[@]}"; do
  remaining=$seconds
  while ((remaining > 0)); do
    piece=$((remaining < left ? remaining : left))
    if ((lane < lanes - 1 && piece < remaining && piece < min_piece)); then
      lane=$((lane + 1))
      left=$lane_seconds
      continue
    fi
    ((lane == lanes - 1)) && piece=$remaining
    lane_pieces[lane]+="$name:$piece "
    remaining=$((remaining - piece))
    left=$((left - piece))
    if ((left <= 0 && lane < lanes - 1)); then
      lane=$((lane + 1))
      left=$lane_seconds
    fi
  done
done

echo "fuzz: ${#names[@]} targets, ${seconds}s each, $lanes at a time"
lane_pids=()
for ((l = 0; l < lanes; l++)); do
  (
    for item in ${lane_pieces[l]:-}; do
      run_target "${item%%:*}" "${item##*:}"
    done
  ) &
  lane_pids+=($!)
done
wait "${lane_pids[@]}" || true

failed=0
for name in "${names[@]}"; do
  log="$build/logs/$name.log"
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | awk '{n += $NF} END {if (NR) print n}' || true)
  rss=$(grep -o 'stat::peak_rss_mb: *[0-9]*' "$log" | awk '$NF > m {m = $NF} END {if (NR) print m}' || true)
  if [[ -s $build/logs/$name.status ]] && ! grep -qv '^0$' "$build/logs/$name.status"; then
    echo "fuzz: $name: ok, ${runs:-?} executions, peak ${rss:-?} MB"
  else
    failed=1
    echo "fuzz: $name: FAILED (status $(tr '\n' ' ' <"$build/logs/$name.status")); last lines of $log:"
    tail -n 40 "$log"
  fi
done
if ((failed)); then
  echo "fuzz: failures; the inputs are in $build/artifacts/"
  exit 1
fi
echo "fuzz: no findings"
