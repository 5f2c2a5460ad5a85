#!/bin/sh
# Installs every Debian package that the build, the tests and the benchmarks
# need, and only when one of them is missing (checked with dpkg-query), so a
# set-up machine is left alone and nothing asks for root. Safe to run again.
set -e
# The fonts the window tests' screenshots are judged against: DejaVu, which
# the desktop's general and fixed-pitch fonts are on a plain Debian (the tests
# of the fixed-pitch fallback need both of its faces); xfonts-base has the
# fonts Xvfb cannot start without. More fonts on the machine change how the
# screenshots look, not whether the tests pass.
FONT_PACKAGES="xfonts-base fonts-dejavu-core"
# LTTng-UST and its session daemon: the in-process tracers that the side-by-side
# bench times beside the trace call (bench/side_by_side/lttng_calls.c).
PACKAGES="
    build-essential cmake pkg-config ninja-build dpkg-dev
    clang libclang-rt-14-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libqt6printsupport6 libqt6svg6
    libgl-dev libxkbcommon-dev libxcb1-dev libpcre2-dev
    regina-rexx libregina3-dev
    xvfb xauth $FONT_PACKAGES
    poppler-utils procps man-db
    python3
    librelp-dev rsyslog rsyslog-relp gnutls-bin
    liblttng-ust-dev lttng-tools"

missing=
for package in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
    missing="$missing $package"
  fi
done
[ -z "$missing" ] && exit 0

echo "Installing the Debian packages that are missing:$missing"
SUDO=
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
