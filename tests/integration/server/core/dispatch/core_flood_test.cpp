// No line lost: several client processes with several threads each trace as
// fast as they can; every line reaches its thread's file and the global trace
// file exactly once, in each sender's order.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core_support.h"
#include "registration.h"
#include "dispatcher.h"
#include "files.h"
#include "global_trace.h"
#include "registry.h"

namespace {

constexpr int PROCESSES = 4;
constexpr int THREADS = 8;

int LinesPerThread() {
  const char* n = getenv("VRN_FLOOD_LINES");
  return n && atoi(n) > 0 ? atoi(n) : 20000;
}

// "NAME (PID:TID) [TIME] > PID:THREAD:N" -> the message.
std::string Message(const std::string& line) {
  size_t at = line.find(" > ");
  return at == std::string::npos ? "" : line.substr(at + 3);
}

TEST(Flood, EveryLineOnceAndInOrder) {
  const int lines = LinesPerThread();
  mkdir(Home().c_str(), 0700);
  ASSERT_EQ(chdir(Home().c_str()), 0);
  LoadTestResources();
  ServerSettings s = CoreSettings();
  s.traceWatch = 0;  // nothing for the view but the drain
  ReplaceSettings(s);
  auto window = std::make_unique<RecordingWindow>();
  std::string globalName = HomeFile("flood_global.trc");
  ChangeSettings([&](ServerSettings& settings) { CopySettingText(settings.traceName, sizeof settings.traceName, globalName.c_str()); });
  SetGlobalTrace(ServerOutput(), true);
  ASSERT_TRUE(StartDispatcher(nullptr));
  PostWindowReady();
  ASSERT_TRUE(WaitForQueue());

  std::vector<ClientRun> runs(PROCESSES);
  std::vector<int> fds(PROCESSES);
  for (int p = 0; p < PROCESSES; ++p) {
    std::string arg = "flood=" + std::to_string(THREADS) + "," + std::to_string(lines) + "," +
                      HomeFile("flood_" + std::to_string(p));
    runs[p] = StartClient({arg}, &fds[p]);
    ASSERT_GT(runs[p].pid, 0);
  }
  for (int p = 0; p < PROCESSES; ++p) {
    FinishClient(&runs[p], fds[p]);
    ASSERT_EQ(runs[p].status, 0);
  }
  ASSERT_TRUE(Drain(*window));
  StopDispatcher();
  CloseGlobalTrace(ServerOutput());

  // Per thread file: exactly the thread's lines in order.
  for (int p = 0; p < PROCESSES; ++p) {
    for (int t = 0; t < THREADS; ++t) {
      std::string file = HomeFile("flood_" + std::to_string(p) + "." + std::to_string(t));
      std::vector<std::string> got = ReadLines(file);
      std::string prefix = std::to_string(runs[p].pid) + ":" + std::to_string(t) + ":";
      int n = 0;
      for (const std::string& line : got) {
        std::string m = Message(line);
        if (m.compare(0, prefix.size(), prefix) != 0) continue;  // registration lines
        ASSERT_EQ(m, prefix + std::to_string(n)) << file;
        ++n;
      }
      EXPECT_EQ(n, lines) << file;
    }
  }
  // Global file: every line once, each sender's lines in order.
  std::map<std::string, int> next;
  long total = 0;
  for (const std::string& line : ReadLines(globalName)) {
    std::string m = Message(line);
    size_t last = m.rfind(':');
    if (last == std::string::npos || m.find(':') == last) continue;
    std::string sender = m.substr(0, last + 1);
    ASSERT_EQ(m, sender + std::to_string(next[sender])) << "global file";
    ++next[sender];
    ++total;
  }
  EXPECT_EQ(total, static_cast<long>(PROCESSES) * THREADS * lines);
  FreeRegistry(ServerOutput());
}

}  // namespace
