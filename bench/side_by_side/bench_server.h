// The trace server of one bench run, started as a test program starts it: a
// fresh home directory on the disk and a fresh runtime directory under the
// run's work folder, then VrnInitProcess, which starts `vrnserv` from PATH
// (headless: QT_QPA_PLATFORM=offscreen; tones go to a log file). The server
// keeps its default profile: the view on, source-change marks on, every line
// to the global trace file, which the bench switches on as vrndemo does.
//
// The calling process is a client of the server from StartBenchServer on
// (registered as "bench"); one server per process, one process per run.
#ifndef VRN_BENCH_BENCH_SERVER_H
#define VRN_BENCH_BENCH_SERVER_H

#include <sys/types.h>

#include <string>

struct BenchServer {
  std::string work;        // the run's folder
  std::string home;        // VRN_SERV: profile and trace files
  std::string globalFile;  // the global trace file (default name)
  pid_t pid = 0;           // the server process
};

// Stops a server that an earlier run left in `work`, empties `work`, sets up the environment and starts the server with this
// thread pinned to `serverCpus` (the server inherits it), then pins this
// thread to `clientCpus` for everything it starts afterwards (empty lists:
// no pinning). Switches global tracing on and waits until lines reach the
// global trace file. False with `*why` when any step fails.
bool StartBenchServer(const std::string& work, const std::string& serverCpus,
                      const std::string& clientCpus, BenchServer* out, std::string* why);

// Sends `text` as a trace line of this process and waits until it is in the
// global trace file, at most `timeoutMs` after the file last grew. Returns the
// monotonic time in ns at which it was seen, 0 on a time-out.
unsigned long long SendAndAwait(const BenchServer& server, const char* text, int timeoutMs);

// Stops the server as `vrnctl stop` does and waits until it has ended (its
// files closed with their footers). A server that does not end within 20 s
// is terminated by its pid. False when it had to be.
bool StopBenchServer(BenchServer* server);

// Monotonic clock in ns.
unsigned long long NowNs();

#endif  // VRN_BENCH_BENCH_SERVER_H
