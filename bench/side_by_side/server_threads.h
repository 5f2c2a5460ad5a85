// The server's threads as the bench reports them: CPU per thread between two
// samples, under a name. The main thread is the window thread; a thread with a
// name of its own (the server's vrn-reader, vrn-dispatcher, vrn-sync and
// vrn-status, Qt's) keeps it. A server that does not name them (an older
// one) has them named by reading: by start order and by where each waits when
// the server is idle (the dispatcher, then the reader, then the sync thread,
// and only the reader waits in poll); when that does not fit, they are
// "unnamed-1", "unnamed-2", ... in start order. Inferred names end in "*".
#ifndef VRN_BENCH_SERVER_THREADS_H
#define VRN_BENCH_SERVER_THREADS_H

#include <stdio.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "proc_stats.h"

struct ThreadLoad {
  std::string name;
  pid_t tid = 0;
  std::string idleIn;   // the system call it waited in when the server was idle
  double cores = 0;     // CPU time / wall time between the samples
};

// A sample of the server at rest. With unnamed threads it is retried (up to 20
// times, 10 ms apart) until they wait as such a server's do, so that a thread
// busy with the last request at the first try does not spoil the names.
std::vector<ThreadSample> SampleIdleServer(pid_t pid);

// `idle`: a sample of the idle server (names come from it); `before`,
// `after`: the samples around the measured span of `wallNs`. Threads started
// after `idle` are named by their tid.
std::vector<ThreadLoad> ThreadLoads(pid_t pid, const std::vector<ThreadSample>& idle,
                                    const std::vector<ThreadSample>& before,
                                    const std::vector<ThreadSample>& after, double wallNs);

// The whole server: the sum over its threads.
double TotalCores(const std::vector<ThreadLoad>& loads);

// Prints "T<TAB>key<TAB>thread=..<TAB>tid=..<TAB>idle_in=..<TAB>cores=.." lines.
void PrintThreadLoads(FILE* out, const std::string& key, const std::vector<ThreadLoad>& loads);

#endif  // VRN_BENCH_SERVER_THREADS_H
