#include "run_common.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

bool SocketTransport() {
  const char* t = getenv("VRN_TRANSPORT");
  return t != nullptr && strcmp(t, "socket") == 0;
}

std::string SystemKey(const std::string& kind) { return (SocketTransport() ? "vrn-socket" : "vrn") + kind; }

double Seconds(unsigned long long ns) { return static_cast<double>(ns) / 1e9; }

RunEnd FinishRun(BenchServer* server) {
  RunEnd end;
  end.seenNs = SendAndAwait(*server, "bench end-marker", 20000);
  // Both samples must precede the stop, as the /proc entries vanish with the process.
  end.sample = SampleThreads(server->pid);
  end.rssKb = ResidentKb(server->pid);
  end.stopped = StopBenchServer(server);
  return end;
}

long TotalLines(const std::map<std::string, long>& sent) {
  long n = 0;
  for (const auto& s : sent) n += s.second;
  return n;
}

namespace {

void Add(CheckResult* sum, const CheckResult& r) {
  sum->readable = sum->readable && r.readable;
  sum->found += r.found;
  sum->lost += r.lost;
  sum->duplicates += r.duplicates;
  sum->outOfOrder += r.outOfOrder;
  sum->unexpected += r.unexpected;
}

}  // namespace

Verdict CheckRun(const BenchServer& server, const std::map<std::string, long>& sent, const char* key) {
  Verdict v;
  // Add combines this flag with "and", so it has to start as true.
  v.total.readable = true;
  CheckResult global = CheckTraceFile(server.globalFile, sent, false);
  Add(&v.total, global);
  if (!global.Clean()) fprintf(stderr, "%s: global trace file: %s\n", key, DescribeCheck(global).c_str());
  for (const auto& s : sent) {
    CheckResult own = CheckTraceFile(server.home + "/" + s.first + ".trc", {s}, false);
    // Global and own files go into one sum, so a line missing from both counts as two lost.
    Add(&v.total, own);
    if (!own.Clean()) fprintf(stderr, "%s: %s.trc: %s\n", key, s.first.c_str(), DescribeCheck(own).c_str());
  }
  v.ok = v.total.Clean();
  v.text = v.ok ? "all " + std::to_string(TotalLines(sent)) +
                      " lines in the global and in the senders' own files, once and in order"
                : DescribeCheck(v.total);
  return v;
}

// Continues a line the caller has begun; the caller also ends it.
void PrintCheckFields(const CheckResult& r, long failedSends) {
  printf("\tlost=%ld\ttwice=%ld\tout_of_order=%ld\tunexpected=%ld\tfailed_sends=%ld", r.lost,
         r.duplicates, r.outOfOrder, r.unexpected, failedSends);
}

int FailRun(BenchServer* server, const char* key, const std::string& why) {
  fprintf(stderr, "%s: FAILED: %s\n", key, why.c_str());
  StopBenchServer(server);
  return 1;
}
