#!/bin/bash
# Sets up the machine, checks the includes, builds everything and runs every
# test: once in a normal build (gcc); once under AddressSanitizer and
# UndefinedBehaviorSanitizer (clang), where the fuzz targets also run briefly;
# once under ThreadSanitizer (clang). The configure and build output goes to
# logs in the build folders; it is shown only when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/quiet.sh
./scripts/setup.sh
jobs=$(nproc)
tests_jobs=$((jobs * 2))

# Include cycles inside a folder, and includes that run back up the layering:
# a new one fails the run before anything is built.
python3 scripts/include_cycles.py

# run_tests BUILD_DIR [CTEST_ARGS...]: the tests of one build. CTest shows a
# skipped test without its output, so the reasons that our GoogleTest main
# printed ("SKIPPED: ...") follow, from CTest's log of this run.
run_tests() {
  local dir=$1 status=0
  shift
  ctest --test-dir "$dir" --output-on-failure -j"$tests_jobs" "$@" || status=$?
  awk '/^[0-9]+\/[0-9]+ Testing: / { test = $3 }
       /^SKIPPED: / { sub(/^SKIPPED: /, ""); print "skipped in " test ": " $0 }' \
      "$dir/Testing/Temporary/LastTest.log"
  return "$status"
}

quietly "Configuring build (gcc)" build/logs/configure.log \
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
quietly "Building build" build/logs/build.log cmake --build build -j"$jobs"
run_tests build

# Programs that the project did not build (regina, python3) cannot load
# sanitized libraries, and the package is made from the normal build: those
# tests carry the label normal-build and run above only.
quietly "Configuring build-asan (clang, sanitizers)" build-asan/logs/configure.log \
    env CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DVRN_SANITIZE=ON -DVRN_FUZZ=ON -DVRN_BENCH=OFF
quietly "Building build-asan" build-asan/logs/build.log cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_tests build-asan -LE normal-build

# Optimised, as ThreadSanitizer runs best. Debian's Qt is not built with it:
# tests/tsan/qt.supp says what of Qt's own libraries goes unreported and why,
# and QT_NO_GLIB=1 keeps GLib's event loop, also built without it, out of the
# window tests. A report ends the process at once (halt_on_error), also in a
# forked child, whose end the test then sees.
quietly "Configuring build-tsan (clang, ThreadSanitizer)" build-tsan/logs/configure.log \
    env CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVRN_SANITIZE_THREAD=ON -DVRN_BENCH=OFF
quietly "Building build-tsan" build-tsan/logs/build.log cmake --build build-tsan -j"$jobs"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan/qt.supp" \
QT_NO_GLIB=1 run_tests build-tsan -LE normal-build
