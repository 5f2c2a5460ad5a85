#include "client_harness.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <signal.h>
#include <spawn.h>

#include <cerrno>
#include <fstream>
#include <regex>

#include "child_process.h"
#include "receiver.h"
#include "scratch_dir.h"
#include "server_ready.h"

extern char** environ;

namespace {
std::string gCaseDir;
std::string gStartPath;
}  // namespace

void BeginCase(const std::string& name) {
  // Emptied first, so that a repeated run starts from nothing.
  gCaseDir = ScratchDir(name);
  if (!gCaseDir.empty()) gCaseDir.pop_back();
  setenv("VRN_RUNTIME_DIR", (gCaseDir + "/run").c_str(), 1);
  setenv("VRN_TONE_LOG", (gCaseDir + "/tones.log").c_str(), 1);
  const char* path = getenv("PATH");
  // Saved on the first call only, so a folder that one case puts in front of PATH is gone in the
  // next.
  if (gStartPath.empty() && path != nullptr) gStartPath = path;
  setenv("PATH", gStartPath.c_str(), 1);
}

std::string TestDir() {
  if (!gCaseDir.empty()) return gCaseDir;
  const char* dir = getenv("VRN_TEST_DIR");
  return dir != nullptr ? dir : "/tmp";
}

std::string TestPath(const std::string& name) { return TestDir() + "/" + name; }

bool AdoptDescendants() { return prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

void AwaitAllChildren() {
  while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
  }
}

bool MakeStartGate(StartGate* gate) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  gate->readFd = fds[0];
  gate->writeFd = fds[1];
  return true;
}

bool WaitAtGate(StartGate* gate) {
  if (gate->readFd < 0) return false;
  // The child's copy of the write end would keep the gate shut for it.
  close(gate->writeFd);
  char c;
  while (read(gate->readFd, &c, 1) < 0 && errno == EINTR) {
  }
  close(gate->readFd);
  return true;
}

void OpenGate(StartGate* gate) {
  for (int* fd : {&gate->readFd, &gate->writeFd}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

bool WaitForFile(const std::string& path, int ms) {
  for (int waited = 0; waited <= ms; waited += 10) {
    if (access(path.c_str(), F_OK) == 0) return true;
    usleep(10000);
  }
  return false;
}

// From the same clock as the library's stamps: time() reads a coarser one
// that can still show the last second for a few milliseconds.
long long NowSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec);
}

long long ReportedLostLines(const std::string& text) {
  static const std::regex report(
      R"(\*\*\* ([0-9]+) trace lines? of this process (was|were) lost (at|between) [0-9]{4}-[0-9]{2}-[0-9]{2} )"
      R"([0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{2}(| and this line): the trace server did not take (it|them) \*\*\*$)");
  std::smatch m;
  // A search, not a full match, so a file line's prefix may precede the report.
  if (!std::regex_search(text, m, report)) return -1;
  return std::stoll(m[1].str());
}

bool RegionTransport() {
  const char* transport = getenv("VRN_TRANSPORT");
  return transport == nullptr || std::string(transport) != "socket";
}

int RegionDescriptors() { return RegionTransport() ? 3 : 0; }
int ConnectionDescriptors() { return 1 + RegionDescriptors(); }

int OpenDescriptorCount() {
  int n = 0;
  for (int fd = 0; fd < 1024; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) ++n;
  }
  return n;
}

pid_t ServerPid() {
  const std::string runtime = getenv("VRN_RUNTIME_DIR");
  std::ifstream in(runtime + "/QUEUES/VRNSERV/VRNSERV.QUE.lock");
  pid_t pid = 0;
  in >> pid;
  if (pid <= 0) return 0;
  std::ifstream env("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  const std::string mine = "VRN_RUNTIME_DIR=" + runtime;
  for (std::string entry; std::getline(env, entry, '\0');)
    if (entry == mine) return pid;
  return 0;
}

pid_t StartServerProcess(const std::string& logPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char program[] = "vrnserv";
  char language[] = "-E";
  char* argv[] = {program, language, nullptr};
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "vrnserv", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  if (!WaitFor(ServerReady, 30)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

void StopServerProcess(pid_t pid) {
  if (pid <= 0) return;
  RawSend(RQ_STOP_SERVER, nullptr, 0);
  if (!WaitFor([pid] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 10)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

std::string MessageOf(const std::string& line) {
  const size_t at = line.find(" > ");
  return at == std::string::npos ? std::string() : line.substr(at + 3);
}

pid_t PidOf(const std::string& line) {
  const size_t open = line.find(" (");
  if (open == std::string::npos || line.find(" > ") == std::string::npos) return 0;
  return static_cast<pid_t>(atoi(line.c_str() + open + 2));
}

std::vector<std::string> MessagesOf(const std::string& path) {
  std::vector<std::string> out;
  for (const std::string& line : ReadLines(path)) {
    if (line.find(" > ") != std::string::npos) out.push_back(MessageOf(line));
  }
  return out;
}
