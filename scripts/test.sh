#!/bin/bash
# Sets up the machine, builds everything and runs every test: once in a normal
# build (gcc), once under AddressSanitizer and UndefinedBehaviorSanitizer (clang),
# where the fuzz targets also run briefly. The configure and build output goes
# to logs in the build folders; it is shown only when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/quiet.sh
./scripts/setup.sh
jobs=$(nproc)
tests_jobs=$((jobs * 2))

quietly "Configuring build (gcc)" build/logs/configure.log \
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
quietly "Building build" build/logs/build.log cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$tests_jobs"

quietly "Configuring build-asan (clang, sanitizers)" build-asan/logs/configure.log \
    env CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DVRN_SANITIZE=ON -DVRN_FUZZ=ON -DVRN_BENCH=OFF
quietly "Building build-asan" build-asan/logs/build.log cmake --build build-asan -j"$jobs"
# Programs that the project did not build (regina, python3) cannot load
# sanitized libraries, and the package is made from the normal build: those
# tests carry the label normal-build and run above only.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j"$tests_jobs" -LE normal-build
