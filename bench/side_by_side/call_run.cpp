// The cost of one VrnWriteTrace call with a short format, timed call by call
// on the main thread of a client of a real server, in five situations:
//   burst    bursts of calls that fit the thread's lane, the server drained
//            between bursts;
//   stopped  one such burst while the server is stopped (SIGSTOP): the
//            region has room, so the call must not notice (region only: on
//            the socket the queue fills after a few elements);
//   paced    one call each G us, the server otherwise idle;
//   beside8  paced, beside 8 flooding threads of another process;
//   flood    back to back, far beyond the lane's room: the call then waits
//            for room, and its mean is the server's time per line.
// Beside them, snprintf of the same text alone. Every line lands in the
// thread's own file and the global file and is read back as in the other runs.
#include <signal.h>
#include <sys/resource.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "call_timer.h"
#include "run_common.h"
#include "sender_children.h"
#include "vrn.h"

namespace {

struct Caller {
  std::string name = SenderName('c', 0);
  long seq = 0;  // the next line's number: one sequence over all cases
  long drains = 0;
  uint64_t overhead = 0;

  uint64_t Call() {
    const uint64_t t = CallClockNs();
    VrnWriteTrace(BENCH_MESSAGE_FORMAT, name.c_str(), seq);
    const uint64_t d = CallClockNs() - t;
    ++seq;
    return d;
  }
  // Waits until the server has written everything sent so far.
  bool Drain(const BenchServer& server) {
    const std::string marker = "bench drained #" + std::to_string(++drains) + ".";
    return SendAndAwait(server, marker.c_str(), 20000) != 0;
  }
};

// Minor page faults of the calling thread so far: a call that first touches a
// page of its lane pays one, which shows in the high quantiles.
long MinorFaults() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt;
}

void Report(const std::string& key, const Caller& c, const std::vector<uint64_t>& ns, long faults,
            const char* note) {
  const CallFigures f = CallQuantiles(ns.data(), ns.size(), c.overhead);
  CallPrintFigures(key.c_str(), f, ns.size(), c.overhead);
  printf("\tpage_faults=%ld\n", faults);
  fflush(stdout);
  fprintf(stderr, "%s: median %.0f ns, p99 %.0f ns, p99.9 %.0f ns, mean %.0f ns%s\n", key.c_str(), f.p50,
          f.p99, f.p999, f.mean, note);
}

std::vector<uint64_t> Paced(Caller* c, long calls, long gapUs) {
  std::vector<uint64_t> ns;
  ns.reserve(static_cast<size_t>(calls));
  uint64_t next = CallClockNs();
  for (long i = 0; i < calls; ++i) {
    next += static_cast<uint64_t>(gapUs) * 1000u;
    CallSpinUntil(next);
    ns.push_back(c->Call());
  }
  return ns;
}

}  // namespace

int CallRun(const RunOptions& o) {
  const std::string key = SystemKey("-call");
  const bool region = !SocketTransport();
  BenchServer server;
  std::string why;
  if (!StartBenchServer(o.work, o.serverCpus, o.clientCpus, &server, &why))
    return FailRun(&server, key.c_str(), why);
  Caller c;
  if (!VrnOpenTrace((c.name + ".trc").c_str(), FALSE)) return FailRun(&server, key.c_str(), "no trace file");
  c.overhead = CallTimerOverheadNs();
  bool ok = c.Drain(server);

  std::vector<uint64_t> ns;
  if (region) {
    // What formatting the text alone costs, timed the same way: the part of
    // the call that no transport saves.
    char text[VRN_MAX_TRACE + 1];
    for (long i = 0; i < o.bursts * o.burstCalls; ++i) {
      const uint64_t t = CallClockNs();
      snprintf(text, sizeof text, BENCH_MESSAGE_FORMAT, c.name.c_str(), i);
      ns.push_back(CallClockNs() - t);
    }
    Report("libc-call/snprintf", c, ns, 0, " (the text's formatting alone)");
    ns.clear();
  }
  long faults = 0;
  for (long b = 0; ok && b < o.bursts; ++b) {
    const long before = MinorFaults();
    for (long i = 0; i < o.burstCalls; ++i) ns.push_back(c.Call());
    faults += MinorFaults() - before;
    ok = c.Drain(server);
  }
  Report(key + "/burst", c, ns, faults, "");

  if (ok && region) {
    ns.clear();
    faults = MinorFaults();
    kill(server.pid, SIGSTOP);
    for (long i = 0; i < o.burstCalls; ++i) ns.push_back(c.Call());
    kill(server.pid, SIGCONT);
    faults = MinorFaults() - faults;
    ok = c.Drain(server);
    Report(key + "/stopped", c, ns, faults, " (server stopped, region with room)");
  }

  if (ok) {
    faults = MinorFaults();
    ns = Paced(&c, o.lines, o.gapUs);
    faults = MinorFaults() - faults;
    ok = c.Drain(server);
    Report(key + "/paced", c, ns, faults, "");
  }

  SenderGroup flood;
  std::map<std::string, long> sent;
  long failedSends = 0;
  if (ok) {
    ok = StartSenders(&flood, 'f', 1, 8, -1) && AwaitReady(&flood);
    if (ok) {
      Go(&flood);
      usleep(300000);  // into the steady flood
      faults = MinorFaults();
      ns = Paced(&c, o.lines, o.gapUs);
      faults = MinorFaults() - faults;
      StopSenders(&flood);
      Report(key + "/beside8", c, ns, faults, "");
    }
    ok = ReapSenders(&flood, &sent, &failedSends) && ok && c.Drain(server);
  }

  if (ok) {
    // The first part fills the lane; the figures are of the steady rest.
    ns.clear();
    ns.reserve(static_cast<size_t>(o.floodCalls));
    faults = MinorFaults();
    const uint64_t start = CallClockNs();
    for (long i = 0; i < o.floodCalls; ++i) ns.push_back(c.Call());
    const double perCall = static_cast<double>(CallClockNs() - start) / static_cast<double>(o.floodCalls);
    ns.erase(ns.begin(), ns.begin() + static_cast<long>(ns.size() / 2));
    Report(key + "/flood", c, ns, MinorFaults() - faults, "  <- in a sustained flood the call waits for room: this is the server's time per line");
    fprintf(stderr, "%s/flood: %.0f ns per call over the whole flood (%.0f lines/s)\n", key.c_str(), perCall,
            1e9 / perCall);
  }

  VrnCloseTrace();
  sent[c.name] = c.seq;
  RunEnd end = FinishRun(&server);
  Verdict v = CheckRun(server, sent, key.c_str());
  printf("R\t%s/check\tlines=%ld", key.c_str(), TotalLines(sent));
  PrintCheckFields(v.total, failedSends);
  printf("\n");
  ok = ok && v.ok && end.seenNs != 0 && failedSends == 0;
  fprintf(stderr, "%s: %s%s\n", key.c_str(), v.text.c_str(), ok ? "" : "  FAILED");
  return ok ? 0 : 1;
}
