// vrndemo against the real server: vrnserv is started by the scripts'
// ":REGNAME", and every thread's lines land in its own trace file and in the
// global trace file under the thread's registered name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "queue.h"
#include "vrn_protocol.h"

namespace {

std::string TestDir() { return EnvOr("VRN_TEST_DIR", "/tmp"); }

std::vector<std::string> TraceLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    if (line.find(") [") != std::string::npos && line.find("] > ") != std::string::npos) {
      lines.push_back(line);
    }
  }
  return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& start, const std::string& end) {
  for (const std::string& l : lines) {
    if (l.compare(0, start.size(), start) == 0 && l.size() >= end.size() &&
        l.compare(l.size() - end.size(), end.size(), end) == 0) {
      return true;
    }
  }
  return false;
}

// Action lines per script, one second apart: enough for the window to have
// switched global tracing on before the last of them, even on a busy machine.
constexpr int STEPS = 5;

// The action line `step` of the script of thread `i` (0 for the main thread),
// and the line that vrndemo traces when it reads it.
std::string Action(int i, int step) { return std::to_string(i + 1) + ",step" + std::to_string(step); }

std::string Read(int i, int step) {
  return "Read string '" + Action(i, step) + "' from script file TEST.SPT, result = 0";
}

bool ServerRuns() {
  QueueClient q;
  if (QueueOpen(VRN_QUEUE_NAME, &q) != QUEUE_OK) return false;
  QueueClose(&q);
  return true;
}

class VrndemoServer : public ::testing::Test {
 protected:
  void TearDown() override {
    // Never leave a server behind, whatever failed.
    RunChild({"vrnctl", "stop"});
    for (int i = 0; i < 300 && ServerRuns(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
};

TEST_F(VrndemoServer, ThreadsTraceUnderTheirNames) {
  std::string dir = TestDir() + "/scripts";
  mkdir(dir.c_str(), 0700);
  const char* names[] = {"Main", "Two", "Three", "Four"};
  const char* files[] = {"TEST", "TEST2", "TEST3", "TEST4"};
  // Global tracing goes on when the server's window has handled the request,
  // so the checks of the global file look at the lines of the later seconds.
  for (int i = 0; i < 4; ++i) {
    std::string script = std::string(":REGNAME ") + names[i] + "\n:TRACETO " + names[i] + ".trc\n";
    for (int step = 1; step <= STEPS; ++step) script += Action(i, step) + "\n";
    WriteFile(dir + "/" + files[i] + ".SPT", script);
  }
  std::string tones = EnvOr("VRN_TONE_LOG", "");
  std::remove(tones.c_str());
  ChildResult r = RunChild({"vrndemo", dir + "/TEST.SPT"}, dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(tones), "") << "the server did not come up";
  ASSERT_EQ(RunChild({"vrnctl", "stop"}).exitCode, 0);
  for (int i = 0; i < 300 && ServerRuns(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(ServerRuns());

  std::string pid = std::to_string(r.pid);
  std::vector<std::string> global = TraceLines(EnvOr("VRN_SERV", "") + "/vrn_trc.trc");
  EXPECT_TRUE(Contains(global, "Main (" + pid + ":" + pid + ") [", "] > NOTE - Waiting for semaphores"));
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    std::string own = std::string(names[i]) + " (" + pid + ":";
    EXPECT_TRUE(Contains(global, own, "] > " + Read(i, STEPS)));
    EXPECT_TRUE(Contains(global, own, "] > Closed script file"));
    std::vector<std::string> lines = TraceLines(dir + "/" + names[i] + ".trc");
    for (int step = 1; step <= STEPS; ++step) EXPECT_TRUE(Contains(lines, own, "] > " + Read(i, step)));
    EXPECT_TRUE(Contains(lines, own, "] > Closed script file"));
    // A worker's own file holds its lines only. (The main thread's file also
    // gets the lines that the workers send before their scripts register them.)
    if (i == 0) continue;
    for (const std::string& line : lines) EXPECT_EQ(line.compare(0, own.size(), own), 0) << line;
  }
}

}  // namespace
