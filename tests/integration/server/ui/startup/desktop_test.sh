#!/bin/bash
# The server on a real X display (Xvfb): a client starts it with
# VrnInitProcess through vrndemo, its window comes up on the display, the run's
# lines reach the trace files, and a stop request from the queue ends it with
# exit code 0.
set -euo pipefail
dir=$VRN_TEST_DIR
rm -rf "$dir"
mkdir -p "$dir/home"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
cd "$dir/home"

cat > "$dir/inner.sh" <<'INNER'
set -euo pipefail
vrndemo "$VRN_SOURCE_DIR/sample/scripts/TEST.SPT" > "$VRN_TEST_DIR/demo.out" 2>&1
# The server must still run, on the display, after the driver has gone.
# Tests run in parallel: ours is the server of our own runtime directory.
server=
for p in $(pgrep -x vrnserv); do
  if tr '\0' '\n' < "/proc/$p/environ" 2>/dev/null | grep -qx "VRN_RUNTIME_DIR=$VRN_RUNTIME_DIR"; then
    server=$p
  fi
done
[ -n "$server" ] || { echo "no server of this test runs" >&2; exit 1; }
tr '\0' '\n' < "/proc/$server/environ" | grep -q "^DISPLAY=:"
vrnctl stop
for _ in $(seq 1 100); do
  kill -0 "$server" 2>/dev/null || exit 0
  sleep 0.1
done
echo "the server did not end after the stop request" >&2
exit 1
INNER
xvfb-run -a -s "-screen 0 1024x768x24" bash "$dir/inner.sh"

grep -q "Read string '6,lastaction' from script file TEST.SPT" "$dir/home/vrn_trc.trc"
grep -q "Worker2 (" "$dir/home/worker2.trc"
if grep -q "could not connect to display\|Could not load the Qt platform plugin" "$dir"/*.out 2>/dev/null; then
  exit 1
fi
echo "desktop run: ok"
