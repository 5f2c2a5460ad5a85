// vrn_e2e_bench: the whole trace system end to end, one run per call, for
// bench/side_by_side.sh. Each run starts its own server as a test program
// does (see bench_server.h), sends from real client processes, waits until
// the last line is in the files, stops the server and reads every trace file
// back: each line sent must be there once, in order per sender, in the
// sender's own file and in the global trace file. Exit status 1 when a line
// is lost, doubled or out of order, or the run could not be made.
//
//   vrn_e2e_bench flood  --mode threads|procs --senders N --lines TOTAL  COMMON
//   vrn_e2e_bench paced  [--flooders K] --lines N [--gap-us G]           COMMON
//   vrn_e2e_bench memory [--senders N] --lines TOTAL                     COMMON
//   vrn_e2e_bench calls  [--bursts R --burst B --flood-lines F] --lines N [--gap-us G]  COMMON
//   vrn_e2e_bench check FILE NAME=LINES...   (checks a trace file by hand)
//   COMMON: --work DIR [--server-cpus LIST] [--client-cpus LIST]
//
// flood:  N sending threads in one process, or N processes of one thread,
//         TOTAL lines between them; lines/s from the go to the last line in
//         the global trace file; CPU per server thread over that span.
// paced:  one thread sends a line every G us (default 100) and a watcher sees
//         it in the sender's trace file: latency p50/p99, beside K flooding
//         threads of another process (K = 0: an idle server).
// memory: a flood of TOTAL lines with the server's RSS sampled throughout.
// calls:  the cost of each VrnWriteTrace call: R bursts of B calls, a burst
//         with the server stopped, N calls paced G us apart alone and beside
//         8 flooding threads, and F calls back to back (see call_run.cpp).
// With VRN_TRANSPORT=socket the keys start "vrn-socket" in place of "vrn".
//
// Figures go to standard output as "R<TAB>key<TAB>metric=value..." lines (and
// "T" lines per server thread), progress and faults to standard error.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>

#include "run_common.h"
#include "sender_children.h"
#include "trace_check.h"

namespace {

bool ParseOptions(int argc, char** argv, RunOptions* o) {
  for (int i = 0; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--work") o->work = value;
    else if (key == "--server-cpus") o->serverCpus = value;
    else if (key == "--client-cpus") o->clientCpus = value;
    else if (key == "--mode") o->mode = value;
    else if (key == "--senders") o->senders = atoi(value);
    else if (key == "--flooders") o->flooders = atoi(value);
    else if (key == "--lines") o->lines = atol(value);
    else if (key == "--gap-us") o->gapUs = atol(value);
    else if (key == "--bursts") o->bursts = atol(value);
    else if (key == "--burst") o->burstCalls = atol(value);
    else if (key == "--flood-lines") o->floodCalls = atol(value);
    else {
      fprintf(stderr, "vrn_e2e_bench: unknown option %s\n", argv[i]);
      return false;
    }
  }
  if (argc % 2 != 0) {
    fprintf(stderr, "vrn_e2e_bench: %s needs a value\n", argv[argc - 1]);
    return false;
  }
  if (o->work.empty() || o->senders < 1 || o->senders > 256 || o->flooders < 0 || o->flooders > 98 ||
      o->lines < 1 || o->gapUs < 0 || o->bursts < 1 || o->burstCalls < 1 || o->floodCalls < 2 || (o->mode != "threads" && o->mode != "procs")) {
    fprintf(stderr, "vrn_e2e_bench: --work DIR is needed; 1-256 senders, 0-98 flooders, lines > 0\n");
    return false;
  }
  return true;
}

// Checks one trace file against the senders given as NAME=LINES.
int CheckCommand(int argc, char** argv) {
  std::map<std::string, long> sent;
  for (int i = 1; i < argc; ++i) {
    const char* eq = strchr(argv[i], '=');
    if (!eq) return 2;
    sent[std::string(argv[i], static_cast<size_t>(eq - argv[i]))] = atol(eq + 1);
  }
  CheckResult r = CheckTraceFile(argv[0], sent, false);
  printf("%s: %s\n", argv[0], DescribeCheck(r).c_str());
  return r.Clean() ? 0 : 1;
}

void Usage() {
  fputs("usage: vrn_e2e_bench flood|paced|memory|calls --work DIR [options]  (see bench/side_by_side.sh)\n",
        stderr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "senders") == 0) return SendersMain(argc - 2, argv + 2);
  if (argc >= 3 && strcmp(argv[1], "check") == 0) return CheckCommand(argc - 2, argv + 2);
  RunOptions o;
  if (argc < 2 || !ParseOptions(argc - 2, argv + 2, &o)) {
    Usage();
    return 2;
  }
  const std::string what = argv[1];
  if (what == "flood") return FloodRun(o);
  if (what == "paced") return PacedRun(o);
  if (what == "memory") return MemoryRun(o);
  if (what == "calls") return CallRun(o);
  Usage();
  return 2;
}
