# Sourced by run.sh and test.sh: runs a long step with its output in a log
# file, prints one line for it, and the log's end only when it fails.
#   quietly "what it does" LOG COMMAND [ARG...]
quietly() {
  what=$1 log=$2
  shift 2
  mkdir -p "$(dirname "$log")"
  printf '%s ... ' "$what"
  start=$(date +%s)
  if "$@" >"$log" 2>&1; then
    echo "done ($(($(date +%s) - start)) s)"
  else
    status=$?
    echo "FAILED (exit code $status); the end of $log:"
    tail -n 40 "$log"
    return "$status"
  fi
}
