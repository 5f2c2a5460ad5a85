#!/bin/bash
# Sets up and builds everything, then runs the main job: the sample test driver
# vrndemo on the sample scripts, which starts the trace server vrnserv.
#
# VRN_SERV names the server's home directory (profile, global trace file); when
# it is not set, build/home is used. On a desktop the server's window shows the
# run live and stays open afterwards. Without a display the server runs off
# screen; it is stopped at the end, and the trace files are listed.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"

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
echo "Running vrndemo on $repo/sample/scripts/TEST.SPT (home directory $VRN_SERV)"
status=0
vrndemo "$repo/sample/scripts/TEST.SPT" || status=$?
echo
echo "vrndemo ended with exit code $status"

if [ "$headless" = 1 ]; then
  # No window to close: stop the server and wait until it has footed its files.
  vrnctl stop || true
  for _ in $(seq 1 100); do
    pgrep -u "$(id -u)" -x vrnserv >/dev/null || break
    sleep 0.1
  done
  echo "Trace files in $VRN_SERV:"
  for f in "$VRN_SERV"/*.trc "$VRN_SERV"/*.TRC; do
    [ -f "$f" ] || continue
    echo
    echo "== $f ($(wc -l <"$f") lines)"
    head -n 8 "$f"
  done
else
  echo "The server's window stays open; leave it with File > Exit (F3)."
fi
exit "$status"
