#!/bin/sh
# Installs every Debian package that the build, the tests and the benchmarks need.
# Safe to run more than once.
set -e
SUDO=
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends \
    build-essential cmake pkg-config ninja-build \
    clang libclang-rt-14-dev \
    libgtest-dev libgmock-dev googletest libbenchmark-dev \
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libqt6printsupport6 libqt6svg6 \
    libgl-dev libxkbcommon-dev \
    regina-rexx libregina3-dev \
    xvfb xauth xfonts-base fonts-dejavu-core \
    poppler-utils procps \
    python3
