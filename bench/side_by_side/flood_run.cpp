// The flood: N senders (threads of one process, or processes of one thread)
// send their share of the lines as fast as they can; lines/s from the go to
// the last line in the global trace file, CPU per server thread over that span.
#include <stdio.h>

#include <algorithm>

#include "run_common.h"
#include "sender_children.h"
#include "server_threads.h"

int FloodRun(const RunOptions& o) {
  const std::string key = SystemKey("/") + o.mode + "/" + std::to_string(o.senders);
  BenchServer server;
  std::string why;
  if (!StartBenchServer(o.work, o.serverCpus, o.clientCpus, &server, &why))
    return FailRun(&server, key.c_str(), why);
  const pid_t pid = server.pid;
  const bool procs = o.mode == "procs";
  SenderGroup group;
  const long each = std::max(1L, o.lines / o.senders);
  if (!StartSenders(&group, 's', procs ? o.senders : 1, procs ? 1 : o.senders, each) ||
      !AwaitReady(&group))
    return FailRun(&server, key.c_str(), "the senders did not start");
  // Their registrations and opens are ahead of this in the queue.
  if (SendAndAwait(server, "bench senders ready", 10000) == 0)
    return FailRun(&server, key.c_str(), "the server did not take the registrations");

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

  const long lines = TotalLines(sent);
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
