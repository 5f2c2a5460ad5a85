// Clients that crash: one server, one client after the other, each with
// eight threads that register, open a file of their own, trace and end with
// _exit, without VrnStopProcess. Each gives its entries back once it has
// ended, so every run registers (the process table holds 25), every line is
// in its thread's file, each file is closed with its footer, and the server
// keeps no descriptor of a run behind.
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "core_support.h"
#include "dispatcher.h"
#include "process_watch.h"
#include "registration.h"
#include "registry.h"

namespace {

constexpr int RUNS = 40;
constexpr int THREADS = 8;
const char* const FOOTER = "=== footer ===";

int LinesPerThread() {
  const char* n = getenv("VRN_CRASH_LINES");
  return n && atoi(n) > 0 ? atoi(n) : 2000;
}

// The descriptors of what a process's end must give back: the trace files
// (under the home directory) and the shared memory of its region. Others
// (the queue, the watch's own, those a thread opens as it starts) do not
// count, so that a thread that opens one late cannot look like a leak.
int OpenDescriptors() {
  int count = 0;
  const std::string home = Home();
  if (DIR* d = opendir("/proc/self/fd")) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      char target[4096];
      const ssize_t n = readlink(("/proc/self/fd/" + std::string(e->d_name)).c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      const std::string path(target, static_cast<size_t>(n));
      count += path.rfind(home, 0) == 0 || path.rfind("/memfd:", 0) == 0;
    }
    closedir(d);
  }
  return count;
}

// "NAME (PID:TID) [TIME] > TEXT" -> TEXT.
std::string Message(const std::string& line) {
  const size_t at = line.find(" > ");
  return at == std::string::npos ? line : line.substr(at + 3);
}

TEST(DeadProcesses, FortyCrashingClientsInARowGiveEverythingBack) {
  const int lines = LinesPerThread();
  mkdir(Home().c_str(), 0700);
  ASSERT_EQ(chdir(Home().c_str()), 0);
  LoadTestResources();
  WriteFile(HomeFile("crash.ftr"), std::string(FOOTER) + "\n");
  ChangeSettings([](ServerSettings& s) {
    s = CoreSettings();
    s.traceWatch = 0;  // the view gets the registry's lines only
    SetText(s.footer, HomeFile("crash.ftr"));
  });
  auto window = std::make_unique<RecordingWindow>();
  ASSERT_TRUE(StartDispatcher(nullptr));
  PostWindowReady();
  ASSERT_TRUE(WaitForQueue());
  const int descriptors = OpenDescriptors();

  for (int run = 0; run < RUNS; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string base = HomeFile("crash" + std::to_string(run));
    ClientRun client = RunClient({"leave=" + std::to_string(THREADS) + "," + std::to_string(lines) + "," + base,
                                  "exit=0"});
    ASSERT_EQ(client.status, 0);
    const std::string pid = std::to_string(client.pid);
    ASSERT_TRUE(WaitForLine(*window, "> Process " + pid + " ended without deregistering"));
    for (int t = 0; t < THREADS; ++t) {
      const std::string file = base + "." + std::to_string(t);
      ASSERT_TRUE(WaitFor([&] {
        const std::vector<std::string> got = ReadLines(file);
        return !got.empty() && got.back() == FOOTER;
      })) << file;
      const std::vector<std::string> got = ReadLines(file);
      ASSERT_EQ(got.size(), static_cast<size_t>(lines) + 2) << file;
      for (int n = 0; n < lines; ++n) {
        ASSERT_EQ(Message(got[n]), pid + ":" + std::to_string(t) + ":" + std::to_string(n)) << file;
      }
      EXPECT_EQ(Message(got[lines]), "Thread removed") << file;
    }
    {
      MutexLock hold(&RegistryMutex);
      EXPECT_EQ(ServerRegistry().threadCount, 0);
      EXPECT_EQ(ServerRegistry().processCount, 0);
    }
    EXPECT_EQ(WatchedProcessCount(ServerProcessWatch()), 0u);
    // The files are closed by the sync thread, soon after.
    EXPECT_TRUE(WaitFor([&] { return OpenDescriptors() <= descriptors; }))
        << OpenDescriptors() << " open, " << descriptors << " before the first run";
  }
  EXPECT_TRUE(window->With("overflow:").empty());
  StopDispatcher();
  FreeRegistry(ServerOutput());
}

}  // namespace
