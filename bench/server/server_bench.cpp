// Figures for the server core: end-to-end lines per second through the real
// queue, reader, backlog, dispatcher and trace files, against a raw loop that
// receives the same datagrams and writes one line per datagram to one file;
// and a client's nanoseconds per call with an idle and with a saturated server.
//
//   vrn_server_bench [LINES_PER_RUN]
//
// Runs in a scratch folder of its own (runtime and home directory); clients
// are child processes of this program linked with the client library.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dispatcher.h"
#include "queue.h"
#include "files.h"
#include "global_trace.h"
#include "registration.h"
#include "settings.h"
#include "trace_output.h"
#include "vrn.h"
#include "vrn_protocol.h"
#include "window_iface.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string scratch;

// --- the client side (child processes) ---

// THREADS threads register, open their own file and send LINES lines each.
int ClientFlood(int threads, long lines) {
  std::vector<std::thread> all;
  for (int t = 0; t < threads; ++t) {
    all.emplace_back([=] {
      char text[64];
      snprintf(text, sizeof text, "B%d", t);
      VrnRegisterProcess(text);
      snprintf(text, sizeof text, "bench.%d.%d.trc", static_cast<int>(getpid()), t);
      VrnOpenTrace(text, 0);
      for (long n = 0; n < lines; ++n) {
        snprintf(text, sizeof text, "line %ld of thread %d", n, t);
        while (!VrnWriteString(text)) usleep(100);
      }
    });
  }
  for (auto& t : all) t.join();
  return 0;
}

// One thread sends CALLS lines and prints its nanoseconds per call.
int ClientTimed(long calls) {
  VrnRegisterProcess("Timed");
  char text[64];
  auto start = Clock::now();
  for (long n = 0; n < calls; ++n) {
    snprintf(text, sizeof text, "timed %ld", n);
    VrnWriteString(text);
  }
  double ns = Seconds(Clock::now() - start) * 1e9 / static_cast<double>(calls);
  printf("%.0f\n", ns);
  return 0;
}

// Raw loop senders: THREADS threads send LINES datagrams of a full element each.
int RawSenders(const char* path, int threads, long lines) {
  std::vector<std::thread> all;
  for (int t = 0; t < threads; ++t) {
    all.emplace_back([=] {
      int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path);
      if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
      std::vector<unsigned char> element(VRN_ELEMENT_MAX, 0);
      uint32_t code = RQ_TRACE;
      memcpy(element.data(), &code, 4);
      TraceRequest* r = reinterpret_cast<TraceRequest*>(element.data() + 4);
      r->tid = static_cast<uint32_t>(gettid());
      for (long n = 0; n < lines; ++n) {
        snprintf(r->text, sizeof r->text, "line %ld of thread %d", n, t);
        while (send(fd, element.data(), element.size(), 0) < 0) {
        }
      }
      close(fd);
    });
  }
  for (auto& t : all) t.join();
  return 0;
}

// --- the server side (this process) ---

std::mutex doneLock;
std::condition_variable doneCond;
long linesSeen = 0;

// A consumer of the server's lines that looks for the end marker.
void CountLines(void*, const LineRecord* lines, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (std::string_view(lines[i].text, lines[i].textLength) != "end-marker") continue;
    std::lock_guard<std::mutex> guard(doneLock);
    ++linesSeen;
    doneCond.notify_all();
  }
}
void Nothing(void*) {}
void NothingEnded(void*, std::string, unsigned long) {}
void NothingId(void*, unsigned) {}
int Ok(void*, const char*, const char*, unsigned) { return MBID_OK; }
const WindowInterface benchWindow = {nullptr, Nothing, Nothing, NothingEnded, NothingId,
                                     Nothing, Nothing, Nothing, Ok};

pid_t Spawn(const std::vector<std::string>& args, int* out = nullptr) {
  int fds[2] = {-1, -1};
  if (out && pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    if (out) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  if (out) {
    close(fds[1]);
    *out = fds[0];
  }
  return pid;
}

void Reap(pid_t pid) { waitpid(pid, nullptr, 0); }

// The end marker comes from this process after the senders have finished: all
// their lines are ahead of it in the queue.
void WaitHandled() {
  {
    std::lock_guard<std::mutex> guard(doneLock);
    linesSeen = 0;
  }
  VrnWriteString("end-marker");
  std::unique_lock<std::mutex> guard(doneLock);
  doneCond.wait(guard, [] { return linesSeen > 0; });
}

double EndToEnd(int threads, long total) {
  long per = total / threads;
  auto start = Clock::now();
  pid_t client = Spawn({"vrn_server_bench", "--flood", std::to_string(threads), std::to_string(per)});
  Reap(client);
  WaitHandled();
  double rate = static_cast<double>(per * threads) / Seconds(Clock::now() - start);
  FreeRegistry(ServerOutput());
  return rate;
}

double RawLoop(int threads, long total) {
  long per = total / threads;
  std::string path = scratch + "/raw.sock";
  unlink(path.c_str());
  int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 0;
  std::string file = scratch + "/raw.trc";
  int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  auto start = Clock::now();
  pid_t senders = Spawn({"vrn_server_bench", "--raw", path, std::to_string(threads), std::to_string(per)});
  std::vector<unsigned char> element(VRN_ELEMENT_MAX + 16);
  char line[2200];
  for (long n = 0; n < per * threads; ++n) {
    ssize_t got = recv(fd, element.data(), element.size(), 0);
    if (got < 4) continue;
    const TraceRequest* r = reinterpret_cast<const TraceRequest*>(element.data() + 4);
    int len = snprintf(line, sizeof line, "%u > %s\n", r->tid, r->text);
    if (write(out, line, static_cast<size_t>(len)) < 0) break;
  }
  fdatasync(out);
  double rate = static_cast<double>(per * threads) / Seconds(Clock::now() - start);
  Reap(senders);
  close(out);
  close(fd);
  return rate;
}

double TimedCall(long calls) {
  int out = -1;
  pid_t pid = Spawn({"vrn_server_bench", "--timed", std::to_string(calls)}, &out);
  char buffer[64] = "";
  ssize_t n = read(out, buffer, sizeof buffer - 1);
  close(out);
  Reap(pid);
  return n > 0 ? atof(buffer) : 0;
}

// Holds the dispatcher in a command file until `release` exists: the bench
// registers itself and asks for the command file to run.
void HoldDispatcher(const std::string& home, const std::string& release) {
  std::string script = home + "regtest.cmd";
  FILE* f = fopen(script.c_str(), "w");
  if (!f) return;
  fprintf(f, "while [ ! -e '%s' ]; do sleep 0.01; done\n", release.c_str());
  fclose(f);
  VrnRegisterProcess("Bench");
  QueueClient client;
  if (QueueOpen(VRN_QUEUE_NAME, &client) != QUEUE_OK) return;
  TraceRequest request;
  memset(&request, 0, sizeof request);
  request.tid = static_cast<uint32_t>(gettid());
  strcpy(request.text, "hold");
  QueueWrite(&client, RQ_REGISTER_RUN, &request, sizeof request);
  QueueClose(&client);
  // Handled after the command file: the bench's own lines are shown again.
  VrnDeRegister();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && strcmp(argv[1], "--flood") == 0) return ClientFlood(atoi(argv[2]), atol(argv[3]));
  if (argc >= 3 && strcmp(argv[1], "--timed") == 0) return ClientTimed(atol(argv[2]));
  if (argc >= 5 && strcmp(argv[1], "--raw") == 0) return RawSenders(argv[2], atoi(argv[3]), atol(argv[4]));

  long total = argc >= 2 ? atol(argv[1]) : 400000;
  char dir[] = "/tmp/vrn_server_bench_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  scratch = dir;
  std::string home = scratch + "/home/";
  std::string run = scratch + "/run";
  mkdir(home.c_str(), 0700);
  mkdir(run.c_str(), 0700);
  setenv("VRN_SERV", home.c_str(), 1);
  setenv("VRN_RUNTIME_DIR", run.c_str(), 1);
  setenv("VRN_TONE_LOG", (scratch + "/tones.log").c_str(), 1);
  if (chdir(home.c_str()) != 0) return 1;

  // Default settings, per-thread files plus the global file.
  ServerSettings s = DefaultSettings(home.substr(0, home.size() - 1).c_str());
  snprintf(s.homeDirectory, sizeof s.homeDirectory, "%s", home.c_str());
  s.traceUnknown = 1;
  s.traceWatch = 0;
  s.traceMarkChange = 0;
  ReplaceSettings(s);
  SetWindowInterface(&benchWindow);
  AddLineConsumer(ServerOutput(), LineConsumer{nullptr, CountLines});
  SetGlobalTrace(ServerOutput(), true);
  if (!StartDispatcher(nullptr)) return 1;
  PostWindowReady();
  usleep(200000);

  printf("lines per run: %ld (per-thread files + global trace file, default format)\n", total);
  printf("%-8s %16s %16s %8s\n", "threads", "server lines/s", "raw loop lines/s", "ratio");
  for (int threads : {1, 4, 8}) {
    double server = EndToEnd(threads, total);
    double raw = RawLoop(threads, total);
    printf("%-8d %16.0f %16.0f %8.2f\n", threads, server, raw, raw > 0 ? server / raw : 0);
    fflush(stdout);
  }

  const long calls = 5000;
  double idle = TimedCall(calls);
  // Busy: the dispatcher is held by a command file while 8000 lines already
  // wait in the backlog; the timed client's calls only reach the reader.
  std::string release = home + "release";
  HoldDispatcher(home, release);
  pid_t backlogged = Spawn({"vrn_server_bench", "--flood", "1", "8000"});
  Reap(backlogged);
  double held = TimedCall(calls);
  FILE* r = fopen(release.c_str(), "w");
  if (r) fclose(r);
  WaitHandled();
  // Saturated: 8 other threads send as fast as they can at the same time.
  pid_t flood = Spawn({"vrn_server_bench", "--flood", "8", std::to_string(total / 8)});
  usleep(100000);
  double busy = TimedCall(calls);
  Reap(flood);
  WaitHandled();
  printf("client ns per call (%ld calls): idle server %.0f\n", calls, idle);
  printf("  dispatcher held, backlog filling: %.0f (ratio %.2f)\n", held, idle > 0 ? held / idle : 0);
  printf("  8 other threads flooding the queue: %.0f (ratio %.2f)\n", busy, idle > 0 ? busy / idle : 0);

  StopDispatcher();
  CloseGlobalTrace(ServerOutput());
  FreeRegistry(ServerOutput());
  std::string cleanup = "rm -rf '" + scratch + "'";
  if (system(cleanup.c_str()) != 0) return 1;
  return 0;
}
