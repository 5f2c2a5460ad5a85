#!/usr/bin/env bash
# The trace system side by side with its yardsticks, on this machine, in one run:
#
#   bench/side_by_side.sh            full: 3 runs per case, 400,000 lines per run (~6 min)
#   bench/side_by_side.sh --quick    1 run per case, 100,000 lines per run (~40 s)
#
# Cases, for threads and for processes at 1, 4, 8, 16 and 64 senders:
#   - this system end to end (bench/side_by_side/vrn_e2e_bench): the real
#     vrnserv started as a client starts it, headless, default profile (view
#     on, source-change marks on, every line also to the global trace file),
#     home on this machine's disk under build/; real clients linked with
#     libkvl_vrn.so send VrnWriteTrace and VrnWriteString lines. Every line is
#     read back from the global and the senders' own files and must be there
#     once, in order per sender. Once on the shared-memory region (the
#     default) and once with VRN_TRANSPORT=socket (the queue's datagrams);
#     and at 128 and 255 senders (SCALE_SENDERS) this system alone, whether
#     its rate holds (the anchors' ipc takes at most 64 senders; the server's
#     thread table holds 256, and the bench's own thread takes one);
#   - rsyslog direct (the anchors' scripts/peers.py rsyslog --mode direct);
#   - the raw datagram loop (the anchors' ipc: unix SOCK_DGRAM with
#     SCM_CREDENTIALS to one receiver thread that only checks).
# The cost of one VrnWriteTrace call (median, p99, p99.9), on both transports:
# in bursts that fit the region, with the server stopped (region only),
# paced one call each 100 us alone and beside 8 flooding threads, and in a
# sustained flood (there the call waits for room: its mean is the server's
# time per line); beside it, timed the same way (bench/side_by_side/
# lttng_calls.c), the anchors' typed LTTng-UST tracepoint and LTTng's tracef.
# Then a paced sender (one line each 100 us) idle and beside 8 flooding
# threads: latency from the send to the line in its trace file; the CPU of
# each server thread; the server's RSS over a long flood. At the end, each
# target of the trace call's work beside its figure (summary.py).
#
# Pinning: with 6 or more CPUs the servers (vrnserv, rsyslogd) run on the
# first 4 CPUs this script may use and the clients on the rest (taskset);
# with fewer, half and half; with one, nothing is pinned. ipc is one program
# whose receiver and senders cannot be pinned apart: it runs on all CPUs.
# lttng_calls runs on the clients' CPUs, LTTng's daemons on the servers'.
#
# Needs: root (the rsyslog client runs in a private mount namespace; missing
# packages are installed with apt-get; LTTng's session daemon runs as root),
# the project's build packages (scripts/setup.sh, which brings rsyslog and
# LTTng-UST too), and the anchors folder (../shared/anchors beside the
# repository, or ANCHORS_DIR). Builds the project into build/ (BUILD) when
# needed, the anchors' pieces into build/side_by_side/anchors (ANCHORS_WORK).
# Starts lttng-sessiond when none runs and stops it at the end.
#
# Env: REPS, LINES (per run), SENDERS ("1 4 8 16 64"), SCALE_SENDERS ("128 255";
# empty: none), PACED_LINES, MEM_LINES,
# BURSTS (of 2,000 calls), FLOOD_CALLS.
# Output: the tables on standard output; raw lines in
# build/side_by_side/results-*.tsv. Exit status 1 when a run failed, or lost,
# doubled or reordered a line.
set -euo pipefail
REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$REPO/build}
HERE=$REPO/bench/side_by_side

quick=0
case "${1:-}" in
  --quick) quick=1 ;;
  "") ;;
  *) sed -n '2,50p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
esac
if [ "$quick" = 1 ]; then
  REPS=${REPS:-1} LINES=${LINES:-100000} PACED_LINES=${PACED_LINES:-5000} MEM_LINES=${MEM_LINES:-400000}
  BURSTS=${BURSTS:-5} FLOOD_CALLS=${FLOOD_CALLS:-200000}
else
  REPS=${REPS:-3} LINES=${LINES:-400000} PACED_LINES=${PACED_LINES:-20000} MEM_LINES=${MEM_LINES:-2000000}
  BURSTS=${BURSTS:-20} FLOOD_CALLS=${FLOOD_CALLS:-800000}
fi
SENDERS=${SENDERS:-1 4 8 16 64}
SCALE_SENDERS=${SCALE_SENDERS-128 255}

say() { echo "side_by_side: $*" >&2; }

# ---- what it needs ----
if [ "$(id -u)" != 0 ]; then
  say "needs root: rsyslog's client runs in a private mount namespace, and packages come from apt-get"
  exit 2
fi
ANCHORS_DIR=${ANCHORS_DIR:-}
if [ -z "$ANCHORS_DIR" ]; then
  for d in "$REPO/../shared/anchors" "$REPO/../../shared/anchors"; do
    [ -f "$d/scripts/peers.py" ] && ANCHORS_DIR=$(cd "$d" && pwd) && break
  done
fi
if [ -z "$ANCHORS_DIR" ] || [ ! -f "$ANCHORS_DIR/src/ipc.c" ]; then
  say "needs the anchors folder (../shared/anchors beside the repository); set ANCHORS_DIR"
  exit 2
fi
if ! command -v cmake >/dev/null || ! command -v ninja >/dev/null || ! command -v gcc >/dev/null ||
   ! command -v python3 >/dev/null || ! command -v taskset >/dev/null; then
  say "installing the project's packages (scripts/setup.sh)"
  "$REPO/scripts/setup.sh" >/dev/null
fi
if ! command -v rsyslogd >/dev/null || ! command -v lttng-sessiond >/dev/null ||
   [ ! -e /usr/include/lttng/tracef.h ]; then
  say "installing rsyslog and LTTng-UST (scripts/setup.sh)"
  "$REPO/scripts/setup.sh" >/dev/null
fi

# ---- builds ----
WORK=$BUILD/side_by_side
export ANCHORS_WORK=$WORK/anchors
mkdir -p "$ANCHORS_WORK/build" "$ANCHORS_WORK/out" "$WORK/pin"
say "building the project in $BUILD (log: $WORK/build.log)"
{
  if [ ! -f "$BUILD/build.ninja" ] && [ ! -f "$BUILD/Makefile" ]; then
    cmake -S "$REPO" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  cmake --build "$BUILD" -j6
} >"$WORK/build.log" 2>&1 || { say "the build failed: see $WORK/build.log"; exit 2; }
for p in vrnserv vrnctl vrn_e2e_bench; do
  [ -x "$BUILD/bin/$p" ] || { say "$BUILD/bin/$p was not built (VRN_BENCH off?)"; exit 2; }
done
# as the anchors' run-all.sh builds them
gcc -O2 -g -Wall -Wextra -pthread -o "$ANCHORS_WORK/build/ipc" "$ANCHORS_DIR/src/ipc.c"
gcc -O2 -g -Wall -Wextra -pthread -o "$ANCHORS_WORK/build/syslog_client" "$ANCHORS_DIR/src/syslog_client.c"
# the anchors' tracepoint provider, timed as our own calls are
gcc -O2 -g -Wall -Wextra -Wno-unused-parameter -pthread -I "$ANCHORS_DIR/src" -I "$HERE" \
  -o "$WORK/lttng_calls" "$HERE/lttng_calls.c" "$ANCHORS_DIR/src/anchors_tp.c" -llttng-ust -ldl

# ---- CPUs: servers on the first ones, clients on the rest ----
expand_cpus() {  # "0-3,8" -> "0 1 2 3 8"
  local part out=()
  IFS=, read -ra parts <<<"$1"
  for part in "${parts[@]}"; do
    if [[ $part == *-* ]]; then out+=($(seq "${part%-*}" "${part#*-}")); else out+=("$part"); fi
  done
  echo "${out[@]}"
}
join_cpus() {  # "0 1 2 3 8" -> "0-3,8"
  local out= first= last= c
  for c in "$@" ""; do
    if [ -n "$c" ] && [ -n "$last" ] && [ "$c" -eq $((last + 1)) ]; then last=$c; continue; fi
    if [ -n "$first" ]; then
      out+=${out:+,}$first
      [ "$last" != "$first" ] && out+=-$last
    fi
    first=$c last=$c
  done
  echo "$out"
}
read -ra CPUS <<<"$(expand_cpus "$(taskset -pc $$ | sed 's/.*: //')")"
ncpu=${#CPUS[@]}
if [ "$ncpu" -ge 6 ]; then nserver=4
elif [ "$ncpu" -ge 2 ]; then nserver=$((ncpu / 2))
else nserver=0
fi
SERVER_CPUS= CLIENT_CPUS=
if [ "$nserver" -gt 0 ]; then
  SERVER_CPUS=$(join_cpus "${CPUS[@]:0:nserver}")
  CLIENT_CPUS=$(join_cpus "${CPUS[@]:nserver}")
  PINNING="servers (vrnserv, rsyslogd) on CPUs $SERVER_CPUS, clients on CPUs $CLIENT_CPUS (taskset); ipc unpinned"
  # peers.py starts rsyslogd and the client's unshare from PATH: these pin them.
  printf '#!/bin/sh\nexec taskset -c %s %s "$@"\n' "$SERVER_CPUS" "$(command -v rsyslogd)" >"$WORK/pin/rsyslogd"
  printf '#!/bin/sh\nexec taskset -c %s %s "$@"\n' "$CLIENT_CPUS" "$(command -v unshare)" >"$WORK/pin/unshare"
  chmod +x "$WORK/pin/rsyslogd" "$WORK/pin/unshare"
  PEER_PATH=$WORK/pin:$PATH
else
  PINNING="one CPU: nothing pinned"
  PEER_PATH=$PATH
fi
export PATH=$BUILD/bin:$PATH

# ---- runs ----
RES=$WORK/results-$(date +%Y%m%d-%H%M%S).tsv
model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
dev=$(findmnt -no SOURCE -T "$BUILD" | sed 's|^/dev/||; s|\[.*||')
blockdev=$(lsblk -no PKNAME "/dev/$dev" 2>/dev/null | head -1)
cache=$(cat "/sys/block/${blockdev:-$dev}/queue/write_cache" 2>/dev/null || echo unknown)
{
  echo "# machine: $(nproc) CPUs (${model:-unknown}), $(free -g | awk '/^Mem:/ {print $2}') GiB RAM, kernel $(uname -r), $(. /etc/os-release && echo "$PRETTY_NAME")"
  echo "# disk: home directories on $(findmnt -no FSTYPE,SOURCE -T "$BUILD" | tr -s ' '), write cache $cache"
  echo "# pinning: $PINNING"
  echo "# sockets: net.unix.max_dgram_qlen=$(cat /proc/sys/net/unix/max_dgram_qlen)"
  echo "# runs: $REPS per case, $LINES lines per run, senders $SENDERS (this system also ${SCALE_SENDERS:-none}); paced $PACED_LINES lines; calls: $BURSTS bursts of 2000, flood of $FLOOD_CALLS; RSS over $MEM_LINES lines"
  echo "# load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) (other work on the machine makes figures noisy)"
} >"$RES"
FAILS=0
# run LABEL CMD...: appends the run's lines to the results; a non-zero exit is a failed run
run() {
  local label=$1 out
  shift
  say "$label"
  if out=$("$@"); then
    printf '%s\n' "$out" >>"$RES"
  else
    printf '%s\n' "$out" >>"$RES"
    echo "# FAILED: $label" >>"$RES"
    say "FAILED: $label"
    FAILS=$((FAILS + 1))
  fi
}
E2E=("$BUILD/bin/vrn_e2e_bench")
# A run cut short leaves its server behind (it runs detached): stop it.
# A session daemon this script started is stopped by its pid.
SESSIOND_PID=
stop_all() {
  VRN_RUNTIME_DIR=$WORK/run/run "$BUILD/bin/vrnctl" stop >/dev/null 2>&1 || true
  if [ -n "$SESSIOND_PID" ]; then kill "$SESSIOND_PID" 2>/dev/null || true; fi
}
trap stop_all EXIT
SESSIOND_PIDFILE=/var/run/lttng/lttng-sessiond.pid
if ! { [ -f "$SESSIOND_PIDFILE" ] && kill -0 "$(cat "$SESSIOND_PIDFILE")" 2>/dev/null; }; then
  ${SERVER_CPUS:+taskset -c "$SERVER_CPUS"} lttng-sessiond --daemonize --no-kernel >/dev/null 2>&1 &&
    SESSIOND_PID=$(cat "$SESSIOND_PIDFILE" 2>/dev/null || true)
fi
# lttng_calls in a session of its own that records both its events
lttng_calls() {
  local sess=side-by-side-$$ out=$WORK/lttng-trace rc=0
  rm -rf "$out"
  lttng create "$sess" --output="$out" >/dev/null &&
    lttng enable-channel -u ch -s "$sess" >/dev/null &&
    lttng enable-event -u -s "$sess" -c ch anchors:msg >/dev/null &&
    lttng enable-event -u -s "$sess" -c ch 'lttng_ust_tracef:*' >/dev/null &&
    lttng start "$sess" >/dev/null || rc=1
  [ "$rc" = 0 ] && { ${CLIENT_CPUS:+taskset -c "$CLIENT_CPUS"} "$WORK/lttng_calls" "$@" || rc=1; }
  lttng destroy "$sess" >/dev/null 2>&1 || true
  rm -rf "$out"
  return "$rc"
}
CPU_ARGS=(--server-cpus "$SERVER_CPUS" --client-cpus "$CLIENT_CPUS")
# floods REP N MODE: this system's flood on the region, then on the socket
floods() {
  local flood=(flood --mode "$3" --senders "$2" --lines "$LINES" --work "$WORK/run" "${CPU_ARGS[@]}")
  run "run $1/$REPS: this system, $2 $3" "${E2E[@]}" "${flood[@]}"
  run "run $1/$REPS: this system on the socket, $2 $3" env VRN_TRANSPORT=socket "${E2E[@]}" "${flood[@]}"
}
say "$PINNING"
for ((rep = 1; rep <= REPS; rep++)); do
  for n in $SENDERS; do
    for mode in threads procs; do
      floods "$rep" "$n" "$mode"
      run "run $rep/$REPS: ipc, $n $mode" \
        "$ANCHORS_WORK/build/ipc" --transport dgram --mode $mode --senders "$n" --cred 1 --msgs $((LINES / n))
    done
    run "run $rep/$REPS: rsyslog direct, $n threads" \
      env PATH="$PEER_PATH" python3 "$ANCHORS_DIR/scripts/peers.py" rsyslog --mode direct --threads "$n" --total "$LINES"
  done
  for n in $SCALE_SENDERS; do
    for mode in threads procs; do
      floods "$rep" "$n" "$mode"
    done
  done
  CALL_ARGS=(calls --bursts "$BURSTS" --burst 2000 --lines "$PACED_LINES" --flood-lines "$FLOOD_CALLS"
             --work "$WORK/run" "${CPU_ARGS[@]}")
  run "run $rep/$REPS: VrnWriteTrace call cost" "${E2E[@]}" "${CALL_ARGS[@]}"
  run "run $rep/$REPS: VrnWriteTrace call cost on the socket" env VRN_TRANSPORT=socket "${E2E[@]}" "${CALL_ARGS[@]}"
  run "run $rep/$REPS: LTTng-UST typed tracepoint and tracef call cost" \
    lttng_calls --bursts "$BURSTS" --burst 2000 --lines "$PACED_LINES"
  run "run $rep/$REPS: paced sender, idle server" \
    "${E2E[@]}" paced --lines "$PACED_LINES" --work "$WORK/run" "${CPU_ARGS[@]}"
  run "run $rep/$REPS: paced sender beside 8 flooding threads" \
    "${E2E[@]}" paced --flooders 8 --lines "$PACED_LINES" --work "$WORK/run" "${CPU_ARGS[@]}"
  run "run $rep/$REPS: rsyslog direct, paced syslog(3)" \
    env PATH="$PEER_PATH" python3 "$ANCHORS_DIR/scripts/peers.py" rsyslog-paced --mode direct
done
run "RSS over $MEM_LINES lines" \
  "${E2E[@]}" memory --senders 8 --lines "$MEM_LINES" --work "$WORK/run" "${CPU_ARGS[@]}"
echo "# load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$RES"

echo
echo "Side-by-side bench, $(date '+%Y-%m-%d %H:%M'); command: bench/side_by_side.sh${1:+ $1}"
status=0
python3 "$HERE/summary.py" "$RES" || status=1
echo
echo "raw lines: $RES"
[ "$FAILS" -eq 0 ] && [ "$status" -eq 0 ]
