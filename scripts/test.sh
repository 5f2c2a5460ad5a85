#!/bin/bash
# Sets up the machine, builds everything and runs every test: once in a normal
# build (gcc), once under AddressSanitizer and UndefinedBehaviorSanitizer (clang),
# where the fuzz targets also run briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs=$(nproc)
tests_jobs=$((jobs * 2))

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$tests_jobs"

CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DVRN_SANITIZE=ON -DVRN_FUZZ=ON -DVRN_BENCH=OFF
cmake --build build-asan -j"$jobs"
# Programs that the project did not build (regina) cannot load sanitized
# libraries: their tests carry the label normal-build and run above only.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j"$tests_jobs" -LE normal-build
