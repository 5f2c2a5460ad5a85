// What the runs of vrn_e2e_bench share: their options, the end of a run (end
// marker, last sample, the server's stop), the read-back of every trace file
// and the figures that say what it found.
#ifndef VRN_BENCH_RUN_COMMON_H
#define VRN_BENCH_RUN_COMMON_H

#include <map>
#include <string>
#include <vector>

#include "bench_server.h"
#include "proc_stats.h"
#include "trace_check.h"

struct RunOptions {
  std::string work;
  std::string serverCpus;
  std::string clientCpus;
  std::string mode = "threads";
  int senders = 1;
  int flooders = 0;
  long lines = 100000;
  long gapUs = 100;
  long bursts = 20;        // calls: bursts that fit a lane
  long burstCalls = 2000;  // calls per burst
  long floodCalls = 400000;
};

// One run each; the exit status of the program (0: every line in place).
int FloodRun(const RunOptions& o);
int PacedRun(const RunOptions& o);
int MemoryRun(const RunOptions& o);
int CallRun(const RunOptions& o);

// True when this process's library is told to stay on the socket
// (VRN_TRANSPORT=socket), as every process the run starts is.
bool SocketTransport();

// The key of this system's figures: "vrn" + `kind` on the default transport,
// "vrn-socket" + `kind` on the socket.
std::string SystemKey(const std::string& kind);

double Seconds(unsigned long long ns);

// After the senders are done: the end marker, which follows every line sent
// in the queue, a last sample of the server, then its stop.
struct RunEnd {
  unsigned long long seenNs = 0;  // end marker in the global file; 0: never
  std::vector<ThreadSample> sample;
  long rssKb = -1;
  bool stopped = false;
};
RunEnd FinishRun(BenchServer* server);

// Lines sent, over all senders.
long TotalLines(const std::map<std::string, long>& sent);

struct Verdict {
  CheckResult total;
  bool ok = true;
  std::string text;  // for the progress line
};

// Reads back the global trace file and every sender's own file (in the
// server's home, "<name>.trc"); faults are reported on standard error.
Verdict CheckRun(const BenchServer& server, const std::map<std::string, long>& sent, const char* key);

// The check's figures as "<TAB>lost=..." fields of an R line.
void PrintCheckFields(const CheckResult& r, long failedSends);

// Reports `why`, stops the server if it runs; returns 1.
int FailRun(BenchServer* server, const char* key, const std::string& why);

#endif  // VRN_BENCH_RUN_COMMON_H
