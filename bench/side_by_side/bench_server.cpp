/*
 * Runs one server through its life for a bench: empty work folder, start, proof that lines arrive,
 * shutdown. StartBenchServer fills the BenchServer whose globalFile SendAndAwait polls and whose
 * pid StopBenchServer watches. Paths reach the child processes through this process's environment,
 * so the variables are set before anything is started.
 */
#include "bench_server.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "cpu_sets.h"
#include "proc_stats.h"
#include "tail_reader.h"
#include "vrn.h"

extern char** environ;

namespace {

// Runs rm without a shell, so spaces or quotes in the path need no escaping, and "--" stops a
// leading dash from being read as an option. With -f a folder that does not exist counts as
// removed.
bool RemoveTree(const std::string& path) {
  pid_t pid = 0;
  const char* const argv[] = {"rm", "-rf", "--", path.c_str(), nullptr};
  if (posix_spawnp(&pid, "rm", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
    return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void SleepMs(int ms) {
  // tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

}  // namespace

unsigned long long NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<unsigned long long>(ts.tv_sec) * 1000000000ull +
         static_cast<unsigned long long>(ts.tv_nsec);
}

bool StartBenchServer(const std::string& work, const std::string& serverCpus,
                      const std::string& clientCpus, BenchServer* out, std::string* why) {
  out->work = work;
  out->home = work + "/home";
  out->globalFile = out->home + "/vrn_trc.trc";
  const std::string run = work + "/run";
  setenv("VRN_RUNTIME_DIR", run.c_str(), 1);
  // A server left by a run that was cut short still works in this home.
  BenchServer old;
  old.pid = FindProcessIn(out->home, "vrnserv");
  // Comes after VRN_RUNTIME_DIR is set, because vrnctl inherits it, and before RemoveTree takes
  // the folders away from a running server. A pid of 0 returns at once.
  StopBenchServer(&old);
  if (!RemoveTree(work) || mkdir(work.c_str(), 0700) != 0 || mkdir(out->home.c_str(), 0700) != 0 ||
      mkdir(run.c_str(), 0700) != 0) {
    *why = "cannot make a fresh " + work;
    return false;
  }
  setenv("VRN_SERV", out->home.c_str(), 1);
  setenv("VRN_TONE_LOG", (work + "/tones.log").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (chdir(work.c_str()) != 0) {
    *why = "cannot enter " + work;
    return false;
  }

  if (!PinCallingThread(serverCpus)) {
    *why = "cannot pin to CPUs " + serverCpus;
    return false;
  }
  const bool up = VrnInitProcess("bench", 'E') != 0;
  if (!PinCallingThread(clientCpus)) {
    *why = "cannot pin to CPUs " + clientCpus;
    return false;
  }
  if (!up) {
    *why = "the server did not come up (is vrnserv on PATH? see " + work + "/tones.log)";
    return false;
  }
  for (int i = 0; i < 500 && out->pid == 0; ++i) {
    out->pid = FindProcessIn(out->home, "vrnserv");
    if (out->pid == 0) SleepMs(10);
  }
  if (out->pid == 0) {
    *why = "no vrnserv process works in " + out->home;
    return false;
  }

  // The switch is posted to the window; lines reach the global file only once
  // it has acted. Probe until one does.
  VrnDumpOnOff("TRUE");
  // The probes repeat one text, so a late arrival of an earlier probe also ends the loop. With no
  // growth in the file, 50 waits of 200 ms give up after about 10 s.
  for (int i = 0; i < 50; ++i) {
    if (SendAndAwait(*out, "bench global-trace probe", 200) != 0) return true;
  }
  *why = "global tracing did not come on";
  return false;
}

// Matches `text` anywhere in a line, including lines written before the call, so an end marker
// needs wording that has not been used earlier in the run.
unsigned long long SendAndAwait(const BenchServer& server, const char* text, int timeoutMs) {
  // Each wait reads the global file from its start: cheap for the probes, and
  // the end marker of a run is searched once.
  TailReader global(server.globalFile);
  const size_t length = strlen(text);
  if (!VrnWriteString(text)) return 0;
  unsigned long long lastGrowth = NowNs();
  for (;;) {
    bool seen = false;
    size_t lines = global.Poll([&](const char* line, size_t n) {
      if (!seen && n >= length && memmem(line, n, text, length) != nullptr) seen = true;
    });
    unsigned long long now = NowNs();
    if (seen) return now;
    // Growth restarts the time-out, so a long backlog cannot trip it while lines still arrive:
    // with 200 ms, a line at 150 ms moves the limit to about 350 ms.
    if (lines > 0) lastGrowth = now;
    else if (now - lastGrowth > static_cast<unsigned long long>(timeoutMs) * 1000000ull) return 0;
    SleepMs(1);
  }
}

bool StopBenchServer(BenchServer* server) {
  if (server->pid == 0) return true;
  pid_t ctl = 0;
  const char* const argv[] = {"vrnctl", "stop", nullptr};
  if (posix_spawnp(&ctl, "vrnctl", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0)
    waitpid(ctl, nullptr, 0);
  bool stopped = false;
  for (int i = 0; i < 2000 && !stopped; ++i) {
    stopped = !ProcessAlive(server->pid);
    if (!stopped) SleepMs(10);
  }
  if (!stopped) {
    kill(server->pid, SIGTERM);
    // SIGTERM gets about 5 s (500 polls of 10 ms) before SIGKILL. `stopped` stays false even if
    // SIGTERM suffices.
    for (int i = 0; i < 500 && ProcessAlive(server->pid); ++i) SleepMs(10);
    if (ProcessAlive(server->pid)) kill(server->pid, SIGKILL);
  }
  server->pid = 0;
  return stopped;
}
