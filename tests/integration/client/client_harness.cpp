#include "client_harness.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <regex>

#include "scratch_dir.h"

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
  if (!std::regex_search(text, m, report)) return -1;
  return std::stoll(m[1].str());
}

int OpenDescriptorCount() {
  int n = 0;
  for (int fd = 0; fd < 1024; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) ++n;
  }
  return n;
}
