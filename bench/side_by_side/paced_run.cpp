// The paced sender: one thread sends a line every G us while a watcher spins
// on its trace file and notes when each whole line is there; beside K
// flooding threads of another process, or with the server otherwise idle.
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "run_common.h"
#include "sender_children.h"
#include "server_threads.h"
#include "tail_reader.h"
#include "vrn.h"

namespace {

uint64_t Quantile(std::vector<uint64_t> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// The paced sender: registers itself and opens its file, then sends `lines`
// lines `gapNs` apart, each stamped just before its send.
struct Paced {
  // The handshake between the two threads: the sender sets 1, the main thread answers with 2.
  // `registered` is written before the 1 is stored, so the main thread may read it once it sees
  // that value.
  std::atomic<int> phase{0};  // 1: file open, 2: go
  bool registered = false;
  long failed = 0;
  // This and `callNs` are sized before the thread starts and indexed by line number. The main
  // thread reads them after the join, so they need no lock.
  std::vector<unsigned long long> sendNs;
  std::vector<uint64_t> callNs;
};

void RunPaced(Paced* p, const std::string& name, long lines, unsigned long long gapNs) {
  p->registered = VrnRegisterProcess(name.c_str()) != 0 && VrnOpenTrace((name + ".trc").c_str(), FALSE) != 0;
  // Stored on failure too, because PacedRun waits for this value without a time limit and looks at
  // `registered` afterwards.
  p->phase.store(1);
  while (p->phase.load() != 2) usleep(100);
  if (!p->registered) return;
  char text[BENCH_MESSAGE_SIZE];
  unsigned long long next = NowNs();
  for (long n = 0; n < lines; ++n) {
    FormatBenchMessage(name, n, text);
    // The schedule is advanced from the planned time, not from the end of the last send. With a
    // gap of 100 us, a call that takes 250 us makes the following lines go out without a pause
    // until the plan is caught up.
    next += gapNs;
    // Spinning instead of sleeping avoids adding the scheduler's wake-up delay to the gap.
    while (NowNs() < next) {
    }
    const unsigned long long t = NowNs();
    p->sendNs[static_cast<size_t>(n)] = t;
    if (!VrnWriteString(text)) ++p->failed;
    p->callNs[static_cast<size_t>(n)] = NowNs() - t;
  }
  VrnCloseTrace();
}

}  // namespace

int PacedRun(const RunOptions& o) {
  const std::string key = o.flooders ? "vrn-paced/beside" + std::to_string(o.flooders) : "vrn-paced/idle";
  BenchServer server;
  std::string why;
  if (!StartBenchServer(o.work, o.serverCpus, o.clientCpus, &server, &why))
    return FailRun(&server, key.c_str(), why);
  const pid_t pid = server.pid;
  SenderGroup flood;
  // A line count of -1 makes the flood open-ended; it lasts until StopSenders below. With no
  // flooders the group stays empty, and the later calls on it find closed descriptors and no
  // children.
  if (o.flooders > 0 && (!StartSenders(&flood, 'f', 1, o.flooders, -1) || !AwaitReady(&flood)))
    return FailRun(&server, key.c_str(), "the flooding senders did not start");

  const std::string name = SenderName('p', 0);
  Paced paced;
  paced.sendNs.assign(static_cast<size_t>(o.lines), 0);
  paced.callNs.assign(static_cast<size_t>(o.lines), 0);
  std::thread sender(RunPaced, &paced, name, o.lines, static_cast<unsigned long long>(o.gapUs) * 1000ull);
  while (paced.phase.load() != 1) usleep(100);
  if (!paced.registered || SendAndAwait(server, "bench senders ready", 10000) == 0) {
    // The sender thread waits for phase 2 whatever went wrong, so it has to be released before the
    // join, and joined before `sender` is destroyed, which would otherwise terminate the program.
    // A sender that did register sends its lines first.
    paced.phase.store(2);
    sender.join();
    return FailRun(&server, key.c_str(), "the paced sender could not register");
  }
  // Has to come before any line is sent: the system call in which a thread rests is what
  // ThreadLoads later uses to tell unnamed threads apart.
  const std::vector<ThreadSample> idle = SampleIdleServer(pid);
  const unsigned long long floodStart = NowNs();
  Go(&flood);
  if (o.flooders > 0) usleep(300000);  // into the steady flood: the backlog is full by now

  // The watcher spins on the sender's own trace file: a line counts as
  // visible once the whole line is in the file.
  std::vector<unsigned long long> seenNs(static_cast<size_t>(o.lines), 0);
  std::atomic<bool> senderDone{false};
  std::thread watcher([&] {
    TailReader file(server.home + "/" + name + ".trc");
    long seen = 0;
    unsigned long long doneAt = 0;
    std::string who;
    long seq = 0;
    while (seen < o.lines) {
      file.Poll([&](const char* line, size_t n) {
        // Stamped before the line is parsed, so the parsing does not count as latency.
        const unsigned long long now = NowNs();
        // The bounds check protects the index, and the zero check keeps the first sighting, so a
        // line that appears twice neither changes its time nor raises `seen`.
        if (ParseBenchLine(line, n, &who, &seq) && who == name && seq >= 0 && seq < o.lines &&
            seenNs[static_cast<size_t>(seq)] == 0) {
          seenNs[static_cast<size_t>(seq)] = now;
          ++seen;
        }
      });
      // The grace period of 10 s starts when the watcher first notices that the sender is done.
      // Without it a single lost line would keep this loop, and the join on it, going for ever.
      if (senderDone.load() && doneAt == 0) doneAt = NowNs();
      if (doneAt && NowNs() - doneAt > 10000000000ull) break;  // the rest is lost
    }
  });
  // Taken right before the go, and its partner right after the watcher ends, so the CPU time
  // between them belongs to the paced phase while any flood is still running.
  const std::vector<ThreadSample> before = SampleThreads(pid);
  const unsigned long long pacedStart = NowNs();
  paced.phase.store(2);
  sender.join();
  senderDone.store(true);
  watcher.join();
  const unsigned long long pacedEnd = NowNs();
  const std::vector<ThreadSample> after = SampleThreads(pid);
  // The flood goes on until the watcher is finished, so that the last paced lines are measured
  // under the same load as the first.
  StopSenders(&flood);
  std::map<std::string, long> sent;
  // Starts with the paced sender's own failures; ReapSenders adds the children's to it.
  long failedSends = paced.failed;
  const bool floodOk = ReapSenders(&flood, &sent, &failedSends);
  const unsigned long long floodEnd = NowNs();
  // The paced sender is a thread of this process, so no child reports it. It is entered by hand
  // for CheckRun to look for its lines too, and TotalLines(sent) then includes them, which is why
  // the flood's count subtracts them again.
  sent[name] = o.lines;
  RunEnd end = FinishRun(&server);
  Verdict v = CheckRun(server, sent, key.c_str());

  std::vector<uint64_t> latency;
  for (size_t i = 0; i < seenNs.size(); ++i) {
    // Lines that were not seen are left out, so the quantiles describe the visible ones; the size
    // check at the end makes the run fail if any is missing. The comparison keeps the unsigned
    // difference from wrapping.
    if (seenNs[i] != 0) latency.push_back(seenNs[i] > paced.sendNs[i] ? seenNs[i] - paced.sendNs[i] : 0);
  }
  const long floodLines = TotalLines(sent) - o.lines;
  const std::vector<ThreadLoad> loads =
      ThreadLoads(pid, idle, before, after, static_cast<double>(pacedEnd - pacedStart));
  const double serverCores = TotalCores(loads);
  printf("R\t%s\tlat_p50_us=%.1f\tlat_p99_us=%.1f\tlat_max_us=%.1f\tcall_p50_ns=%llu\tcall_p99_ns=%llu"
         "\tpaced_lines=%ld\tseen=%zu\tflood_lines_s=%.0f\tserver_cores=%.2f",
         key.c_str(), static_cast<double>(Quantile(latency, 0.5)) / 1e3,
         static_cast<double>(Quantile(latency, 0.99)) / 1e3,
         static_cast<double>(Quantile(latency, 1.0)) / 1e3,
         static_cast<unsigned long long>(Quantile(paced.callNs, 0.5)),
         static_cast<unsigned long long>(Quantile(paced.callNs, 0.99)), o.lines, latency.size(),
         o.flooders ? static_cast<double>(floodLines) / Seconds(floodEnd - floodStart) : 0.0,
         serverCores);
  PrintCheckFields(v.total, failedSends);
  printf("\n");
  PrintThreadLoads(stdout, key, loads);
  fflush(stdout);
  const bool ok = v.ok && floodOk && end.seenNs != 0 && failedSends == 0 &&
                  static_cast<long>(latency.size()) == o.lines;
  fprintf(stderr, "%s: p50 %.0f us, p99 %.0f us; %s%s\n", key.c_str(),
          static_cast<double>(Quantile(latency, 0.5)) / 1e3,
          static_cast<double>(Quantile(latency, 0.99)) / 1e3, v.text.c_str(),
          ok ? "" : "  FAILED");
  return ok ? 0 : 1;
}
