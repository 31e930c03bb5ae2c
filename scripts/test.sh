#!/usr/bin/env bash
# Sets up a fresh machine, then builds and tests the engine twice and fuzzes it:
#   1. GCC, Release, benchmarks included: every test (unit, GL under the software rasteriser,
#      X11 under a private Xvfb, end-to-end), then the install checks (scripts/install_check.sh);
#   2. Clang, AddressSanitizer + UBSan (RelWithDebInfo), the libFuzzer targets built with it
#      (beside step 1's build and tests, on the cores they leave idle): every test again;
#   3. the libFuzzer targets for a bounded time each (scripts/fuzz.sh), from build 2.
# Clang takes the sanitizer build because it builds it in well under half GCC's time, and
# its UBSan also checks calls through function pointers of the wrong type.
# Warnings are errors in both builds. No test is retried: a test that fails once fails the run.
#
#   VELKO_TEST_JOBS   build and test jobs (default: the number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=${VELKO_TEST_JOBS:-$(nproc)}
# ccache, when the machine has it, makes a rebuild of unchanged sources cheap, also from a
# fresh clone in another folder (paths are hashed relative to the clone). The Clang build's test
# programs include a precompiled header (tests/CMakeLists.txt), which ccache caches only with
# this sloppiness: it cannot see the macros and time macros a precompiled header uses, and the
# header is always newer than ccache trusts an include file to be.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
fi

# --- The X server for the X11 tests ---
# A private Xvfb. -displayfd lets the server take a free display number itself (no race with
# other servers on the machine); -noreset keeps it from resetting whenever its last client
# disconnects, which made X11 tests fail at random when one test's window closed just as the
# next one connected.
xlog=$(mktemp)
exec {xfd}< <(exec Xvfb -displayfd 1 -screen 0 1280x1024x24 +extension XInputExtension +extension XTEST \
  -nolisten tcp -noreset 2>"$xlog")
xvfb=$!
# What the script started stops with it, however it ends: the background sanitizer build (its
# whole process group, once started), the X server, the temporary files.
clang_build=
resource_spec=
cleanup() {
  [[ -z $clang_build ]] || kill -- -"$clang_build" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -f "$xlog" "$resource_spec"
}
trap cleanup EXIT
# The server writes its display number once it takes clients.
if ! read -r -t 60 -u "$xfd" xnumber || [[ ! $xnumber =~ ^[0-9]+$ ]]; then
  cat "$xlog" >&2
  echo "test: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$xnumber"

# --- Test environment ---
asan_common=abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0:allocator_release_to_os_interval_ms=-1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Mesa's llvmpipe rasteriser threads: a GL process gets the cores its share of the run leaves
# beyond its own thread, so none where the run's jobs fill every core (as they do by default).
# There each test runs its rasteriser on its own thread: the pictures are the same, and with
# as many processes as cores the driver's threads only added hand-overs and switches (a fifth
# of the render suites' time under the sanitizers, a sixth without, on 2 cores).
if [[ -z ${LP_NUM_THREADS:-} ]]; then
  lp_threads=$(($(nproc) / jobs - 1))
  export LP_NUM_THREADS=$((lp_threads > 0 ? lp_threads : 0))
fi
# With an X server offered, the X11 tests must run: VELKO_REQUIRE_X makes them fail instead
# of skipping.
export VELKO_REQUIRE_X=1
# Leak checking is off by default: LeakSanitizer cannot see memory that Mesa's driver keeps
# only in dynamic TLS, so every process that made a GL context reports false leaks (or, with
# TLS interception on, its exit-time tracer crashes). Suites that never touch GL turn it back
# on for their tests (LEAK_CHECK in CMake); the fuzzers check leaks too.
# The sanitizer's allocator keeps the memory it frees mapped (allocator_release_to_os_interval_ms=-1)
# instead of handing it back to the system every five seconds, only to fault it in again: the
# kernel's page faults are about a quarter of the sanitizer build's test time (every renderer a
# test makes maps and zeroes its targets afresh). What the sanitizers find does not change.
export ASAN_OPTIONS=detect_leaks=0:$asan_common

# Each ctest entry carries its own timeout (tests/CMakeLists.txt: slow suites get a longer one).
# The run has as many `cores` as jobs: every entry takes one, but for the few that only wait
# (VELKO_WAITING_TESTS), which run beside the jobs instead of holding a core idle for their
# measured seconds (about 35 s of one core under the sanitizers).
resource_spec=$(mktemp)
printf '{"version": {"major": 1, "minor": 0}, "local": [{"cores": [{"id": "0", "slots": %d}]}]}\n' "$jobs" \
  >"$resource_spec"
run_tests() {
  ctest --test-dir "$1" --output-on-failure -j "$((jobs + 1))" --resource-spec-file "$resource_spec"
}

# Both builds' tests share Mesa's shader cache: the driver's cache keys do not depend on how the
# engine was built, so the sanitizer build's tests find every program the Release build's tests
# compiled. The Release build's tests go first: compiling a program costs the driver two to three
# times as much in a sanitizer process (its allocator), where the Release tests pay it once.
cache=(-DVELKO_SHADER_CACHE_DIR="$PWD/build/mesa-shader-cache")
# Slow suites are split into parallel entries only as far as the run's jobs make it pay
# (cmake/velko_modules.cmake: at most half as many entries as jobs).
shards=$((jobs / 2))
split=(-DVELKO_TEST_SHARDS=$((shards > 0 ? shards : 1)))

# --- 2. Clang with the sanitizers: configured and built in the background, from the start ---
# The engine modules whose code the fuzz inputs reach carry libFuzzer's coverage instrumentation
# here too (the sanitizer runtime answers its hooks in the tests), which spares a third engine
# build; the renderer and the platform layer go without it (fuzz/CMakeLists.txt).
# Its debug information is line tables only: all a sanitizer's report needs for file and line
# of every frame, inlined ones too, at a fifth less build time than full debug information.
# LLVM's linker, where the machine has it, links these programs with their debug information
# about twice as fast as the default one; the Release build (below) keeps the default linker, so a
# library missing from a link line (which lld forgives) still shows.
linker=()
if command -v ld.lld >/dev/null; then
  linker=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld)
fi
optimise="-O2 -gline-tables-only -DNDEBUG"
configure_clang() {
  CC=clang CXX=clang++ cmake -S . -B build/clang-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKO_SANITIZE=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$optimise" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$optimise" \
    -DVELKO_FUZZ=ON -DVELKO_WARNINGS_AS_ERRORS=ON -DVELKO_BENCH=OFF "${cache[@]}" "${split[@]}" "${launcher[@]}" \
    "${linker[@]}" >/dev/null
}
# It is configured beside the GCC build's configure (each takes one core), then builds under the
# idle scheduling class through the GCC build, the Release build's tests and the install check:
# it runs only when they leave a core idle (the GCC build's last links, programs starting,
# waiting on the X server, the install check's one-job steps) and gives a core up as soon as
# they want it. (At nice 19 instead, side by side on two cores each, the Release tests took
# 52 s longer and the whole run 107 s; in its own session, the kernel's automatic groups split
# the cores evenly whatever the nice value, and the tests took twice as long.) In a process
# group of its own (job control, just for this start), so an early exit stops it whole. Its
# output follows the install check's.
mkdir -p build/clang-asan
clang_log=build/clang-asan/background-build.log
set -m
{ configure_clang && exec chrt --idle 0 cmake --build build/clang-asan -j "$jobs"; } >"$clang_log" 2>&1 &
clang_build=$!
set +m

# --- 1. GCC, Release: the build ---
CC=gcc CXX=g++ cmake -S . -B build/gcc-release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVELKO_WARNINGS_AS_ERRORS=ON "${cache[@]}" "${split[@]}" "${launcher[@]}" >/dev/null
cmake --build build/gcc-release -j "$jobs"

# --- 1. The Release build's tests and install check ---
run_tests build/gcc-release
# The same build installed as a user installs it: the headers on their own, a game built
# against the install, the installed programs from an empty folder, the Debian package.
VELKO_TEST_JOBS=$jobs bash scripts/install_check.sh build/gcc-release

# --- 2. The sanitizer build's tests ---
clang_status=0
wait "$clang_build" || clang_status=$?
cat "$clang_log"
if ((clang_status != 0)); then
  echo "test: the sanitizer build failed (above)" >&2
  exit 1
fi
run_tests build/clang-asan

# --- 3. Fuzzing ---
# A short bounded run per target: the seeds and the corpus replay, then fresh mutations. Ten
# seconds a target: the replay of the seeds takes one to two of them, and the longer searches are
# scripts/fuzz.sh's own runs (45 s a target by default), not every test run's.
VELKO_FUZZ_BUILD=build/clang-asan VELKO_FUZZ_SECONDS=${VELKO_FUZZ_SECONDS:-10} VELKO_FUZZ_JOBS=${VELKO_FUZZ_JOBS:-$jobs} \
  bash scripts/fuzz.sh
