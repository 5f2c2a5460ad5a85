// The server's resident memory over a long flood, sampled every 100 ms.
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "run_common.h"
#include "sender_children.h"

// One child process runs all the sender threads, while a sampler thread here reads the server's
// resident memory until the end marker shows up.
int MemoryRun(const RunOptions& o) {
  const std::string key = "vrn-memory/threads/" + std::to_string(o.senders);
  BenchServer server;
  std::string why;
  if (!StartBenchServer(o.work, o.serverCpus, o.clientCpus, &server, &why))
    return FailRun(&server, key.c_str(), why);
  SenderGroup group;
  // Integer division drops the remainder: 100000 lines over 3 senders give 33333 each, 99999 in
  // all. The floor of 1 keeps a sender from getting no lines when there are more senders than
  // lines.
  const long each = std::max(1L, o.lines / o.senders);
  if (!StartSenders(&group, 's', 1, o.senders, each) || !AwaitReady(&group) ||
      SendAndAwait(server, "bench senders ready", 10000) == 0)
    return FailRun(&server, key.c_str(), "the senders did not start");

  struct Point {
    unsigned long long ns;
    long kb;
  };
  std::vector<Point> rss;
  std::atomic<bool> done{false};
  const pid_t pid = server.pid;
  // Taken before `start`, so at(0) finds this sample and not one made under load.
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
  // Sent after the senders are reaped and awaited while the sampler still runs, so the samples
  // also cover the server working off its backlog.
  const unsigned long long seen = SendAndAwait(server, "bench end-marker", 20000);
  done.store(true);
  // The vector has no lock: between thread start and this join the sampler alone may touch it. The
  // join can take up to one 100 ms sleep.
  sampler.join();
  const unsigned long long endNs = seen ? seen : NowNs();
  rss.push_back({endNs, ResidentKb(pid)});
  const bool stopped = StopBenchServer(&server);
  Verdict v = CheckRun(server, sent, key.c_str());

  // RSS at a fraction of the flood's time: the last sample at or before it.
  auto at = [&](double fraction) {
    // There is no early exit, so the last entry with a fitting time wins. That matters for
    // at(1.0): the closing sample carries `endNs` and must win even if the sampler added
    // later-stamped ones before it.
    const unsigned long long t = start + static_cast<unsigned long long>(fraction * static_cast<double>(endNs - start));
    long kb = rss.front().kb;
    for (const Point& p : rss) {
      if (p.ns <= t) kb = p.kb;
    }
    return static_cast<double>(kb) / 1024.0;
  };
  long peak = 0;
  for (const Point& p : rss) peak = std::max(peak, p.kb);
  const long lines = TotalLines(sent);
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
