// What forwarding costs the local path: lines per second end to end through
// the real queue, reader, dispatcher, per-thread trace files and the global
// trace file, with 8 sender threads, in three modes: forwarding off; on with
// the relay away (every line goes to the spool and waits there); on to a live
// rsyslogd on 127.0.0.1 (when it is installed). Each mode runs ROUNDS times,
// interleaved with the others; the median is shown, with its ratio to "off"
// and the CPU time of this process (server and forwarder) per line.
//
//   vrn_forward_bench [LINES_PER_RUN] [ROUNDS]
//
// Runs in a scratch folder of its own; the senders are a child process of
// this program linked with the client library.
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dispatcher.h"
#include "global_trace.h"
#include "line_record.h"
#include "registration.h"
#include "server_forwarding.h"
#include "settings.h"
#include "trace_output.h"
#include "vrn.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int SENDERS = 8;

// The child: SENDERS threads register and send `lines` lines each.
int Send(long lines) {
  std::vector<std::thread> threads;
  for (int t = 0; t < SENDERS; ++t) {
    threads.emplace_back([t, lines] {
      const std::string name = "S" + std::to_string(t);
      VrnRegisterProcess(name.c_str());
      char text[96];
      for (long n = 0; n < lines; ++n) {
        snprintf(text, sizeof text, "bench line %ld of sender %d, some words to make it a line", n, t);
        while (!VrnWriteString(text)) usleep(100);
      }
    });
  }
  for (auto& t : threads) t.join();
  return 0;
}

std::atomic<long> handled{0};

// The lines the dispatcher has put in their files.
void Count(void*, const LineRecord* lines, size_t count) {
  long n = 0;
  for (size_t i = 0; i < count; ++i)
    if (lines[i].kind == LineKind::Trace && lines[i].textLength > 6 && memcmp(lines[i].text, "bench ", 6) == 0) ++n;
  handled += n;
}

double CpuSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Run {
  double linesPerSecond;
  double cpuMicrosPerLine;
};

Run Flood(long total) {
  handled = 0;
  const double cpu = CpuSeconds();
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execl("/proc/self/exe", "vrn_forward_bench", "--send", std::to_string(total / SENDERS).c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  const long expected = total / SENDERS * SENDERS;
  while (handled < expected) std::this_thread::sleep_for(std::chrono::microseconds(200));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  waitpid(child, nullptr, 0);
  FreeRegistry(ServerOutput());
  return {static_cast<double>(expected) / seconds, (CpuSeconds() - cpu) * 1e6 / static_cast<double>(expected)};
}

uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  close(fd);
  return ntohs(a.sin_port);
}

// A relay that takes RELP and writes every line to a file; 0 when rsyslogd
// is not installed or does not start.
pid_t StartRelay(const std::string& dir, uint16_t port) {
  if (access("/usr/sbin/rsyslogd", X_OK) != 0) return 0;
  mkdir((dir + "/work").c_str(), 0700);
  const std::string conf = dir + "/rsyslog.conf";
  FILE* f = fopen(conf.c_str(), "w");
  if (f == nullptr) return 0;
  fprintf(f,
          "global(workDirectory=\"%s/work\")\nmodule(load=\"imrelp\")\n"
          "ruleset(name=\"r\" queue.type=\"Direct\") { action(type=\"omfile\" file=\"%s/relay.log\") }\n"
          "input(type=\"imrelp\" address=\"127.0.0.1\" port=\"%u\" ruleset=\"r\")\n",
          dir.c_str(), dir.c_str(), port);
  fclose(f);
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string log = dir + "/rsyslogd.log";
    freopen(log.c_str(), "w", stdout);
    freopen(log.c_str(), "a", stderr);
    execl("/usr/sbin/rsyslogd", "rsyslogd", "-n", "-f", conf.c_str(), "-i", (dir + "/rsyslogd.pid").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

void Forward(const std::string& target) {
  ForwardTexts t = DefaultForwardTexts();
  t.target = target;
  t.spoolLimitMb = "4096";  // the relay-away runs keep every line
  bool saved = false;
  ApplyServerForwarding(t, &saved);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "--send") == 0) return Send(atol(argv[2]));
  const long total = argc >= 2 ? atol(argv[1]) : 400000;
  const int rounds = argc >= 3 ? atoi(argv[2]) : 5;

  char dir[] = "/tmp/vrn_forward_bench_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string scratch = dir;
  const std::string home = scratch + "/home";
  const std::string run = scratch + "/run";
  mkdir(home.c_str(), 0700);
  mkdir(run.c_str(), 0700);
  setenv("VRN_SERV", home.c_str(), 1);
  setenv("VRN_RUNTIME_DIR", run.c_str(), 1);
  setenv("VRN_TONE_LOG", (scratch + "/tones.log").c_str(), 1);
  if (chdir(home.c_str()) != 0) return 1;
  // What the forwarder says (its start log) goes to a file, not among the figures.
  if (freopen((scratch + "/vrnserv.log").c_str(), "w", stderr) == nullptr) return 1;

  // Per-thread files are not opened: the global trace file takes every line.
  ServerSettings s = DefaultSettings(home.c_str());
  snprintf(s.homeDirectory, sizeof s.homeDirectory, "%s", home.c_str());
  snprintf(s.profilePath, sizeof s.profilePath, "%s/VRNSERV.INI", home.c_str());
  s.traceWatch = 0;
  s.traceMarkChange = 0;
  ReplaceSettings(s);
  AddLineConsumer(ServerOutput(), LineConsumer{nullptr, Count});
  SetGlobalTrace(ServerOutput(), true);
  if (!StartDispatcher(nullptr)) return 1;
  PostWindowReady();
  StartServerForwarding(ServerOutput());

  const uint16_t relayPort = FreePort();
  const pid_t relay = StartRelay(scratch, relayPort);
  const std::string relayTarget = "127.0.0.1:" + std::to_string(relayPort);
  const std::string awayTarget = "127.0.0.1:" + std::to_string(FreePort());
  if (relay > 0) usleep(500000);  // its first connections are refused, then retried

  struct Mode {
    const char* name;
    std::string target;
    std::vector<double> rate, cpu;
  };
  std::vector<Mode> modes = {{"off", "", {}, {}}, {"on, relay away", awayTarget, {}, {}}};
  if (relay > 0) modes.push_back({"on, rsyslogd", relayTarget, {}, {}});
  Forward("");
  Flood(total / 4);  // warm the files and the caches
  for (int r = 0; r < rounds; ++r) {
    for (Mode& m : modes) {
      Forward(m.target);
      const Run result = Flood(total);
      m.rate.push_back(result.linesPerSecond);
      m.cpu.push_back(result.cpuMicrosPerLine);
    }
  }
  Forward("");

  printf("forwarding, %d senders, %ld lines per run, median of %d runs (global trace file on)\n", SENDERS, total,
         rounds);
  printf("%-18s %14s %10s %14s\n", "mode", "lines/s", "vs off", "cpu us/line");
  const double off = Median(modes[0].rate);
  for (const Mode& m : modes) {
    const double rate = Median(m.rate);
    printf("%-18s %14.0f %9.1f%% %14.2f\n", m.name, rate, off > 0 ? 100.0 * (rate - off) / off : 0,
           Median(m.cpu));
  }
  if (relay <= 0) printf("(rsyslogd is not installed: no run with a live relay)\n");

  StopServerForwarding();
  StopDispatcher();
  CloseGlobalTrace(ServerOutput());
  FreeRegistry(ServerOutput());
  if (relay > 0) {
    kill(relay, SIGTERM);
    waitpid(relay, nullptr, 0);
  }
  const std::string cleanup = "rm -rf '" + scratch + "'";
  return system(cleanup.c_str()) == 0 ? 0 : 1;
}
