/*
 * Starts child programs and collects how they end: StartChild returns a pid at once, while
 * RunChild forks, drains both output pipes and reaps before it returns. A background child adds a
 * reaper thread to StartChild; the thread and the test share one atomic status, which tells
 * whether the pid may still be signalled. A started BackgroundChild must reach EndBackgroundChild,
 * because destroying a std::thread that was not joined ends the whole test process.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

// This process's environment with `set` replacing or adding entries and the
// variables named in `unset` left out.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& set,
                                          const std::vector<std::string>& unset) {
  // Names in `set` are dropped from the inherited entries as well, so an old value cannot shadow
  // the new one: "A=1" drops "A", then is appended below.
  std::vector<std::string> dropped = unset;
  for (const std::string& add : set) dropped.push_back(add.substr(0, add.find('=')));
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool keep = true;
    for (const std::string& name : dropped) {
      // The '=' belongs to the comparison: dropping "PATH" must leave "PATHS=x" in.
      if (entry.compare(0, name.size() + 1, name + "=") == 0) keep = false;
    }
    if (keep) env.push_back(entry);
  }
  env.insert(env.end(), set.begin(), set.end());
  return env;
}

// The pointers lead into `strings`, which must stay alive and unchanged while they are used; the
// closing null ends the array for exec.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(&s[0]);
  out.push_back(nullptr);
  return out;
}

}  // namespace

pid_t StartChild(const std::vector<std::string>& argv, const std::vector<std::string>& set,
                 const std::vector<std::string>& unset, int* stdoutFd) {
  if (argv.empty()) return -1;
  std::vector<std::string> env = ChildEnvironment(set, unset);
  std::vector<std::string> args = argv;
  std::vector<char*> envp = Pointers(env);
  std::vector<char*> argp = Pointers(args);
  int fds[2] = {-1, -1};
  // Close-on-exec keeps both pipe ends out of the child, apart from the copy dup2 puts on
  // descriptor 1. The parent closes its own write end below, or its reader would never see end of
  // file.
  if (stdoutFd != nullptr && pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFd != nullptr) posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (stdoutFd != nullptr) {
    close(fds[1]);
    if (rc == 0) *stdoutFd = fds[0];
    else close(fds[0]);
  }
  return rc == 0 ? pid : -1;
}

int WaitChildExit(pid_t pid, int timeoutSeconds) {
  if (pid <= 0) return -1;
  const time_t deadline = time(nullptr) + timeoutSeconds;
  int status = 0;
  for (;;) {
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) break;
    if (got < 0 || time(nullptr) >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(10000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ChildResult RunChild(const std::vector<std::string>& argv, const std::string& cwd,
                     const std::vector<std::string>& env, int timeoutSeconds) {
  ChildResult result;
  // Strings are built before the fork: if another thread holds the heap lock at that moment,
  // allocating in the child could hang.
  std::vector<std::string> envStrings = ChildEnvironment(env, {});
  std::vector<char*> envp = Pointers(envStrings);
  std::vector<std::string> args = argv;
  std::vector<char*> argp = Pointers(args);

  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return result;
  pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    // The caller sees a failed chdir as exit code 126 and a failed exec as 127; -1 is left for a
    // failed pipe or fork.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    // PATH lookup with the child's own environment.
    environ = envp.data();
    execvp(argp[0], argp.data());
    _exit(127);
  }
  result.pid = pid;
  close(outPipe[1]);
  close(errPipe[1]);
  time_t deadline = time(nullptr) + timeoutSeconds;
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    // Both pipes are polled together, since a child blocked on a full stderr pipe would never
    // finish its stdout. A descriptor of -1 is skipped by poll and gets no events.
    pollfd fds[2] = {{outOpen ? outPipe[0] : -1, POLLIN, 0}, {errOpen ? errPipe[0] : -1, POLLIN, 0}};
    int left = static_cast<int>(deadline - time(nullptr));
    if (left <= 0 || poll(fds, 2, left * 1000) == 0) {
      kill(pid, SIGKILL);
      break;
    }
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not just POLLIN: a closed pipe may report only POLLHUP, and the read
      // then returns 0 and marks it ended.
      if (fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        (i == 0 ? outOpen : errOpen) = false;
      } else {
        (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string EnvOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

bool WaitFor(const std::function<bool()>& done, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last look catches a condition met during the final sleep, and makes 0 seconds a single
  // check.
  return done();
}

BackgroundChild StartBackgroundChild(const std::vector<std::string>& argv) {
  BackgroundChild child;
  int out = -1;
  const pid_t pid = StartChild(argv, {}, {}, &out);
  if (pid <= 0) return child;
  child.pid = pid;
  // Shared ownership keeps the address valid for the thread while `child` is moved to the caller.
  child.status = std::make_shared<std::atomic<int>>(-1);
  child.reaper = std::thread([pid, status = child.status] {
    // The end is noted while the child is still a zombie, and only then is it
    // reaped: until `status` is set its pid cannot belong to another process.
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    status->store(info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status);
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
  });
  std::string said;
  pollfd fd = {out, POLLIN, 0};
  const time_t deadline = time(nullptr) + 10;
  while (said.find('\n') == std::string::npos) {
    const int left = static_cast<int>(deadline - time(nullptr));
    if (left <= 0 || poll(&fd, 1, left * 1000) <= 0) break;
    char buf[256];
    const ssize_t n = read(out, buf, sizeof buf);
    if (n <= 0) break;
    said.append(buf, static_cast<size_t>(n));
  }
  // The rest of its output goes nowhere: the child gets SIGPIPE only if it
  // writes again, which the helpers here never do.
  close(out);
  if (said.find('\n') == std::string::npos) EndBackgroundChild(&child);
  return child;
}

BackgroundChild StartThreadProbe(const std::string& name, int threads) {
  return StartBackgroundChild(
      {EnvOr("VRN_BIN_DIR", "bin") + "/../tests/thread_probe", name, std::to_string(threads)});
}

// True can come just before the reaping; only the join in EndBackgroundChild waits for that.
bool BackgroundChildEnded(const BackgroundChild& child) {
  return child.status && child.status->load() >= 0;
}

int EndBackgroundChild(BackgroundChild* child) {
  if (child->pid <= 0) return -1;
  // While `status` is unset the child is alive or a zombie: its pid is its own.
  if (!BackgroundChildEnded(*child)) kill(child->pid, SIGKILL);
  // Joining first guarantees that `status` is set and the zombie gone; pid 0 then makes a second
  // call return -1.
  child->reaper.join();
  child->pid = 0;
  return child->status->load();
}
