#!/usr/bin/env bash
# Sets up a fresh machine, builds everything with AddressSanitizer + UBSan and runs all tests
# (unit, GL under the software rasteriser, X11 under Xvfb, end-to-end), then the fuzzers for a
# bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
build=build/asan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKO_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$jobs"

asan_common=abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Mesa's llvmpipe threads: keep the GL tests light on small CI machines.
export LP_NUM_THREADS=${LP_NUM_THREADS:-2}
# Under xvfb-run the X11 tests must run: with VELKO_REQUIRE_X set they fail instead of skipping.
export VELKO_REQUIRE_X=1

# Leak checking is off by default: LeakSanitizer cannot see memory that Mesa's driver keeps
# only in dynamic TLS, so every process that made a GL context reports false leaks (or, with
# TLS interception on, its exit-time tracer crashes). Suites that never touch GL turn it back
# on for their tests (LEAK_CHECK in CMake); the fuzzers check leaks too.
export ASAN_OPTIONS=detect_leaks=0:$asan_common

bash scripts/fuzz.sh

# A test is retried up to three times so that only a repeatable failure fails the run.
# X11 tests need a server; everything else runs without one (EGL surfaceless).
xvfb-run -a -s "-screen 0 1280x1024x24 +extension XInputExtension +extension XTEST" \
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:3
