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
//
// Figures go to standard output as "R<TAB>key<TAB>metric=value..." lines (and
// "T" lines per server thread), progress and faults to standard error.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_server.h"
#include "proc_stats.h"
#include "sender_children.h"
#include "server_threads.h"
#include "tail_reader.h"
#include "trace_check.h"
#include "vrn.h"

namespace {

struct Options {
  std::string work;
  std::string serverCpus;
  std::string clientCpus;
  std::string mode = "threads";
  int senders = 1;
  int flooders = 0;
  long lines = 100000;
  long gapUs = 100;
};

bool ParseOptions(int argc, char** argv, Options* o) {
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
    else {
      fprintf(stderr, "vrn_e2e_bench: unknown option %s\n", argv[i]);
      return false;
    }
  }
  if (argc % 2 != 0) {
    fprintf(stderr, "vrn_e2e_bench: %s needs a value\n", argv[argc - 1]);
    return false;
  }
  if (o->work.empty() || o->senders < 1 || o->senders > 99 || o->flooders < 0 || o->flooders > 98 ||
      o->lines < 1 || o->gapUs < 0 || (o->mode != "threads" && o->mode != "procs")) {
    fprintf(stderr, "vrn_e2e_bench: --work DIR is needed; 1-99 senders, 0-98 flooders, lines > 0\n");
    return false;
  }
  return true;
}

double Seconds(unsigned long long ns) { return static_cast<double>(ns) / 1e9; }

// What every run does after its senders are done: the end marker, which
// follows every line sent in the queue, then the server's stop.
struct RunEnd {
  unsigned long long seenNs = 0;   // end marker in the global file; 0: never
  std::vector<ThreadSample> sample;
  long rssKb = -1;
  bool stopped = false;
};

RunEnd FinishRun(BenchServer* server) {
  RunEnd end;
  end.seenNs = SendAndAwait(*server, "bench end-marker", 20000);
  end.sample = SampleThreads(server->pid);
  end.rssKb = ResidentKb(server->pid);
  end.stopped = StopBenchServer(server);
  return end;
}

struct Verdict {
  CheckResult total;
  bool ok = true;
  std::string text;  // for the progress line
};

long Total(const std::map<std::string, long>& sent) {
  long n = 0;
  for (const auto& s : sent) n += s.second;
  return n;
}

void Add(CheckResult* sum, const CheckResult& r) {
  sum->readable = sum->readable && r.readable;
  sum->found += r.found;
  sum->lost += r.lost;
  sum->duplicates += r.duplicates;
  sum->outOfOrder += r.outOfOrder;
  sum->unexpected += r.unexpected;
}

// Reads back the global trace file and every sender's own file.
Verdict CheckRun(const BenchServer& server, const std::map<std::string, long>& sent, const char* key) {
  Verdict v;
  v.total.readable = true;
  CheckResult global = CheckTraceFile(server.globalFile, sent, false);
  Add(&v.total, global);
  if (!global.Clean()) fprintf(stderr, "%s: global trace file: %s\n", key, DescribeCheck(global).c_str());
  for (const auto& s : sent) {
    CheckResult own = CheckTraceFile(server.home + "/" + s.first + ".trc", {s}, false);
    Add(&v.total, own);
    if (!own.Clean()) fprintf(stderr, "%s: %s.trc: %s\n", key, s.first.c_str(), DescribeCheck(own).c_str());
  }
  v.ok = v.total.Clean();
  v.text = v.ok ? "all " + std::to_string(Total(sent)) +
                      " lines in the global and in the senders' own files, once and in order"
                : DescribeCheck(v.total);
  return v;
}

void PrintCheckFields(const CheckResult& r, long failedSends) {
  printf("\tlost=%ld\ttwice=%ld\tout_of_order=%ld\tunexpected=%ld\tfailed_sends=%ld", r.lost,
         r.duplicates, r.outOfOrder, r.unexpected, failedSends);
}

int Fail(BenchServer* server, const char* key, const std::string& why) {
  fprintf(stderr, "%s: FAILED: %s\n", key, why.c_str());
  StopBenchServer(server);
  return 1;
}

int Flood(const Options& o) {
  const std::string key = "vrn/" + o.mode + "/" + std::to_string(o.senders);
  BenchServer server;
  std::string why;
  if (!StartBenchServer(o.work, o.serverCpus, o.clientCpus, &server, &why))
    return Fail(&server, key.c_str(), why);
  const pid_t pid = server.pid;
  const bool procs = o.mode == "procs";
  SenderGroup group;
  const long each = std::max(1L, o.lines / o.senders);
  if (!StartSenders(&group, 's', procs ? o.senders : 1, procs ? 1 : o.senders, each) ||
      !AwaitReady(&group))
    return Fail(&server, key.c_str(), "the senders did not start");
  // Their registrations and opens are ahead of this in the queue.
  if (SendAndAwait(server, "bench senders ready", 10000) == 0)
    return Fail(&server, key.c_str(), "the server did not take the registrations");

  const std::vector<ThreadSample> idle = SampleIdleServer(pid);
  const unsigned long long start = NowNs();
  Go(&group);
  std::map<std::string, long> sent;
  long failedSends = 0;
  const bool sendersOk = ReapSenders(&group, &sent, &failedSends);
  const unsigned long long sentNs = NowNs();
  RunEnd end = FinishRun(&server);
  if (!sendersOk) fprintf(stderr, "%s: a sender failed\n", key.c_str());
  if (end.seenNs == 0) fprintf(stderr, "%s: the end marker never reached the global trace file\n", key.c_str());
  if (!end.stopped) fprintf(stderr, "%s: the server did not stop by itself\n", key.c_str());
  Verdict v = CheckRun(server, sent, key.c_str());

  const long lines = Total(sent);
  const unsigned long long span = (end.seenNs ? end.seenNs : NowNs()) - start;
  const double rate = static_cast<double>(lines) / Seconds(span);
  std::vector<ThreadLoad> loads = ThreadLoads(pid, idle, idle, end.sample,
                                              static_cast<double>(span));
  const double serverCores = TotalCores(loads);
  printf("R\t%s\tlines_s=%.0f\tlines=%ld\tseconds=%.3f\tsend_seconds=%.3f\tserver_cores=%.2f\trss_mb=%.1f",
         key.c_str(), rate, lines, Seconds(span), Seconds(sentNs - start), serverCores,
         static_cast<double>(end.rssKb) / 1024.0);
  PrintCheckFields(v.total, failedSends);
  printf("\n");
  PrintThreadLoads(stdout, key, loads);
  fflush(stdout);
  const bool ok = v.ok && sendersOk && end.seenNs != 0 && failedSends == 0 && lines == each * o.senders;
  fprintf(stderr, "%s: %.0f lines/s, %s%s\n", key.c_str(), rate, v.text.c_str(),
          ok ? "" : "  FAILED");
  return ok ? 0 : 1;
}

uint64_t Quantile(std::vector<uint64_t> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// The paced sender: registers itself and opens its file, then sends `lines`
// lines `gapNs` apart, each stamped just before its send.
struct Paced {
  std::atomic<int> phase{0};  // 1: file open, 2: go
  bool registered = false;
  long failed = 0;
  std::vector<unsigned long long> sendNs;
  std::vector<uint64_t> callNs;
};

void RunPaced(Paced* p, const std::string& name, long lines, unsigned long long gapNs) {
  p->registered = VrnRegisterProcess(name.c_str()) != 0 && VrnOpenTrace((name + ".trc").c_str(), FALSE) != 0;
  p->phase.store(1);
  while (p->phase.load() != 2) usleep(100);
  if (!p->registered) return;
  char text[BENCH_MESSAGE_SIZE];
  unsigned long long next = NowNs();
  for (long n = 0; n < lines; ++n) {
    FormatBenchMessage(name, n, text);
    next += gapNs;
    while (NowNs() < next) {
    }
    const unsigned long long t = NowNs();
    p->sendNs[static_cast<size_t>(n)] = t;
    if (!VrnWriteString(text)) ++p->failed;
    p->callNs[static_cast<size_t>(n)] = NowNs() - t;
  }
  VrnCloseTrace();
}

int PacedRun(const Options& o) {
  const std::string key = o.flooders ? "vrn-paced/beside" + std::to_string(o.flooders) : "vrn-paced/idle";
  BenchServer server;
  std::string why;
  if (!StartBenchServer(o.work, o.serverCpus, o.clientCpus, &server, &why))
    return Fail(&server, key.c_str(), why);
  const pid_t pid = server.pid;
  SenderGroup flood;
  if (o.flooders > 0 && (!StartSenders(&flood, 'f', 1, o.flooders, -1) || !AwaitReady(&flood)))
    return Fail(&server, key.c_str(), "the flooding senders did not start");

  const std::string name = SenderName('p', 0);
  Paced paced;
  paced.sendNs.assign(static_cast<size_t>(o.lines), 0);
  paced.callNs.assign(static_cast<size_t>(o.lines), 0);
  std::thread sender(RunPaced, &paced, name, o.lines, static_cast<unsigned long long>(o.gapUs) * 1000ull);
  while (paced.phase.load() != 1) usleep(100);
  if (!paced.registered || SendAndAwait(server, "bench senders ready", 10000) == 0) {
    paced.phase.store(2);
    sender.join();
    return Fail(&server, key.c_str(), "the paced sender could not register");
  }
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
        const unsigned long long now = NowNs();
        if (ParseBenchLine(line, n, &who, &seq) && who == name && seq >= 0 && seq < o.lines &&
            seenNs[static_cast<size_t>(seq)] == 0) {
          seenNs[static_cast<size_t>(seq)] = now;
          ++seen;
        }
      });
      if (senderDone.load() && doneAt == 0) doneAt = NowNs();
      if (doneAt && NowNs() - doneAt > 10000000000ull) break;  // the rest is lost
    }
  });
  const std::vector<ThreadSample> before = SampleThreads(pid);
  const unsigned long long pacedStart = NowNs();
  paced.phase.store(2);
  sender.join();
  senderDone.store(true);
  watcher.join();
  const unsigned long long pacedEnd = NowNs();
  const std::vector<ThreadSample> after = SampleThreads(pid);
  StopSenders(&flood);
  std::map<std::string, long> sent;
  long failedSends = paced.failed;
  const bool floodOk = ReapSenders(&flood, &sent, &failedSends);
  const unsigned long long floodEnd = NowNs();
  sent[name] = o.lines;
  RunEnd end = FinishRun(&server);
  Verdict v = CheckRun(server, sent, key.c_str());

  std::vector<uint64_t> latency;
  for (size_t i = 0; i < seenNs.size(); ++i) {
    if (seenNs[i] != 0) latency.push_back(seenNs[i] > paced.sendNs[i] ? seenNs[i] - paced.sendNs[i] : 0);
  }
  const long floodLines = Total(sent) - o.lines;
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

int Memory(const Options& o) {
  const std::string key = "vrn-memory/threads/" + std::to_string(o.senders);
  BenchServer server;
  std::string why;
  if (!StartBenchServer(o.work, o.serverCpus, o.clientCpus, &server, &why))
    return Fail(&server, key.c_str(), why);
  SenderGroup group;
  const long each = std::max(1L, o.lines / o.senders);
  if (!StartSenders(&group, 's', 1, o.senders, each) || !AwaitReady(&group) ||
      SendAndAwait(server, "bench senders ready", 10000) == 0)
    return Fail(&server, key.c_str(), "the senders did not start");

  struct Point {
    unsigned long long ns;
    long kb;
  };
  std::vector<Point> rss;
  std::atomic<bool> done{false};
  const pid_t pid = server.pid;
  rss.push_back({NowNs(), ResidentKb(pid)});
  const unsigned long long start = NowNs();
  std::thread sampler([&] {
    while (!done.load()) {
      usleep(100000);
      rss.push_back({NowNs(), ResidentKb(pid)});
    }
  });
  Go(&group);
  std::map<std::string, long> sent;
  long failedSends = 0;
  const bool sendersOk = ReapSenders(&group, &sent, &failedSends);
  const unsigned long long seen = SendAndAwait(server, "bench end-marker", 20000);
  done.store(true);
  sampler.join();
  const unsigned long long endNs = seen ? seen : NowNs();
  rss.push_back({endNs, ResidentKb(pid)});
  const bool stopped = StopBenchServer(&server);
  Verdict v = CheckRun(server, sent, key.c_str());

  // RSS at a fraction of the flood's time: the last sample at or before it.
  auto at = [&](double fraction) {
    const unsigned long long t = start + static_cast<unsigned long long>(fraction * static_cast<double>(endNs - start));
    long kb = rss.front().kb;
    for (const Point& p : rss) {
      if (p.ns <= t) kb = p.kb;
    }
    return static_cast<double>(kb) / 1024.0;
  };
  long peak = 0;
  for (const Point& p : rss) peak = std::max(peak, p.kb);
  const long lines = Total(sent);
  printf("R\t%s\tlines=%ld\tlines_s=%.0f\trss_start_mb=%.1f\trss_25_mb=%.1f\trss_50_mb=%.1f"
         "\trss_75_mb=%.1f\trss_end_mb=%.1f\trss_peak_mb=%.1f",
         key.c_str(), lines, static_cast<double>(lines) / Seconds(endNs - start), at(0), at(0.25),
         at(0.5), at(0.75), at(1.0), static_cast<double>(peak) / 1024.0);
  PrintCheckFields(v.total, failedSends);
  printf("\n");
  fflush(stdout);
  const bool ok = v.ok && sendersOk && seen != 0 && failedSends == 0;
  fprintf(stderr, "%s: RSS %.1f MB at the start, %.1f MB at the end, peak %.1f MB; %s%s%s\n",
          key.c_str(), at(0), at(1.0), static_cast<double>(peak) / 1024.0,
          v.text.c_str(), stopped ? "" : " (server killed)", ok ? "" : "  FAILED");
  return ok ? 0 : 1;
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
  fputs("usage: vrn_e2e_bench flood|paced|memory --work DIR [options]  (see bench/side_by_side.sh)\n",
        stderr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "senders") == 0) return SendersMain(argc - 2, argv + 2);
  if (argc >= 3 && strcmp(argv[1], "check") == 0) return CheckCommand(argc - 2, argv + 2);
  Options o;
  if (argc < 2 || !ParseOptions(argc - 2, argv + 2, &o)) {
    Usage();
    return 2;
  }
  const std::string what = argv[1];
  if (what == "flood") return Flood(o);
  if (what == "paced") return PacedRun(o);
  if (what == "memory") return Memory(o);
  Usage();
  return 2;
}
