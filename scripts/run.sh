#!/bin/bash
# Sets up and builds everything, then runs the main job: the sample test driver
# vrndemo on the sample scripts, which starts the trace server vrnserv.
#
# VRN_SERV names the server's home directory (profile, global trace file); when
# it is not set, build/home is used. On a desktop the server's window shows the
# run live and stays open afterwards. Without a display the server runs off
# screen; it is stopped at the end. Either way the end says where the trace
# files are and how to open the window again.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
. scripts/quiet.sh

./scripts/setup.sh
quietly "Configuring" build/logs/configure.log cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
quietly "Building" build/logs/build.log cmake --build build -j"$(nproc)"

export VRN_SERV=${VRN_SERV:-$repo/build/home}
mkdir -p "$VRN_SERV"
export PATH="$repo/build/bin:$PATH"
headless=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  headless=1
  export QT_QPA_PLATFORM=offscreen
fi
[ "${QT_QPA_PLATFORM:-}" = offscreen ] && headless=1

# The driver's own trace files (":TRACETO main.trc" and the like) are made in
# the current directory: run it in the home directory, beside the global file.
cd "$VRN_SERV"
echo "Running vrndemo on sample/scripts/TEST.SPT (about 10 seconds)"
status=0
vrndemo "$repo/sample/scripts/TEST.SPT" || status=$?
echo "vrndemo ended with exit code $status"
if [ "$status" != 0 ]; then
  vrnctl status || true
fi

if [ "$headless" = 1 ]; then
  # No window to close: stop the server once it has footed its files.
  vrnctl stop --wait >/dev/null || true
fi

echo
echo "Trace files in $VRN_SERV:"
first=
for f in "$VRN_SERV"/*.trc "$VRN_SERV"/*.TRC; do
  [ -f "$f" ] || continue
  first=${first:-$f}
  printf '  %-20s %6s lines\n' "$(basename "$f")" "$(wc -l <"$f")"
done
[ -n "$first" ] && echo "Read one with:          less $first"
echo
if [ "$headless" = 1 ]; then
  echo "The server ran off screen (no display) and has been stopped."
else
  echo "The server's window stays open; leave it with File > Exit (F3)."
fi
echo "Open the window again:  VRN_SERV=$VRN_SERV $repo/build/bin/vrnserv &"
echo "What runs now:          $repo/build/bin/vrnctl status"
exit "$status"
