// The order the real server writes requests in, through either transport: a
// call that returned before another began is written first, across
// processes (a shared flag fixes the order of the calls); a thread's
// requests never overtake one another (its registration, its file switches,
// its lines); source-change marks stand exactly where the sender changes.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "client_harness.h"
#include "vrn.h"

namespace {

class Order : public ::testing::Test {
 protected:
  void SetUp() override {
    BeginCase(::testing::UnitTest::GetInstance()->current_test_info()->name());
    home = TestPath("home/");
    mkdir(home.c_str(), 0700);
    setenv("VRN_SERV", home.c_str(), 1);
    server = StartServerProcess(TestPath("server.log"));
    ASSERT_GT(server, 0);
  }
  void TearDown() override { StopServerProcess(server); }

  // Waits until the global file holds `text` as a message: everything sent
  // before it is written by then.
  bool AwaitGlobal(const std::string& text) {
    return WaitFor([&] { return ReadFile(home + "vrn_trc.trc").find("> " + text) != std::string::npos; }, 60);
  }

  std::string home;
  pid_t server = -1;
};

// Two processes take turns through a flag in shared memory: each call
// begins only after the other's has returned, so the global file must show
// them strictly alternating.
TEST_F(Order, ACallThatReturnedFirstIsWrittenFirst) {
  constexpr int TURNS = 10000;
  auto* turn = static_cast<std::atomic<int>*>(
      mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(turn, MAP_FAILED);
  new (turn) std::atomic<int>(0);
  auto player = [turn](int me, const char* word) {
    return ForkChild([turn, me, word] {
      CHILD_CHECK(VrnRegisterProcess(word) == TRUE);
      if (me == 0) CHILD_CHECK(VrnDumpOnOff("TRUE") == TRUE);
      for (int i = 0; i < TURNS; ++i) {
        while (turn->load() != 2 * i + me) sched_yield();
        CHILD_CHECK(VrnWriteString((std::string(word) + " " + std::to_string(i)).c_str()) == TRUE);
        turn->store(2 * i + me + 1);
      }
      return 0;
    });
  };
  Child ping = player(0, "ping");
  Child pong = player(1, "pong");
  EXPECT_EQ(WaitChild(&ping), 0);
  EXPECT_EQ(WaitChild(&pong), 0);
  ASSERT_TRUE(AwaitGlobal("pong " + std::to_string(TURNS - 1)));
  std::vector<std::string> calls;
  for (const std::string& m : MessagesOf(home + "vrn_trc.trc")) {
    if (m.rfind("ping ", 0) == 0 || m.rfind("pong ", 0) == 0) calls.push_back(m);
  }
  ASSERT_EQ(calls.size(), static_cast<size_t>(2 * TURNS));
  for (int i = 0; i < TURNS; ++i) {
    ASSERT_EQ(calls[2 * i], "ping " + std::to_string(i));
    ASSERT_EQ(calls[2 * i + 1], "pong " + std::to_string(i));
  }
  munmap(turn, sizeof(std::atomic<int>));
}

// Eight threads in each of four processes register, open a file, trace,
// switch to a second file, trace, and deregister, all at once. Each file
// holds exactly its thread's lines in order; in the global file every
// thread's registration comes before its lines, its lines are in order,
// and a mark line stands wherever, and only where, the sender of a trace
// line differs from the one before.
TEST_F(Order, ThreadsKeepTheirOrderThroughRegistrationsAndFileSwitches) {
  constexpr int PROCESSES = 4;
  constexpr int THREADS = 8;
  constexpr int LINES = 300;
  ASSERT_EQ(RunInChild([] { return VrnRegisterProcess("switch") && VrnDumpOnOff("TRUE") ? 0 : 1; }), 0);
  StartGate go;
  ASSERT_TRUE(MakeStartGate(&go));
  std::vector<Child> children;
  for (int p = 0; p < PROCESSES; ++p) {
    children.push_back(ForkChild([p, &go] {
      WaitAtGate(&go);
      std::atomic<int> failed{0};
      std::vector<std::thread> threads;
      for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([p, t, &failed] {
          const std::string me = "P" + std::to_string(p) + "T" + std::to_string(t);
          bool ok = VrnRegisterProcess(me.c_str()) == TRUE &&
                    VrnOpenTrace((me + "-a.trc").c_str(), FALSE) == TRUE;
          for (int i = 0; i < 2 * LINES && ok; ++i) {
            if (i == LINES) {
              ok = VrnCloseTrace() == TRUE && VrnOpenTrace((me + "-b.trc").c_str(), FALSE) == TRUE;
            }
            ok = ok && VrnWriteString((me + " " + std::to_string(i)).c_str()) == TRUE;
          }
          ok = ok && VrnCloseTrace() == TRUE;
          VrnDeRegister();
          if (!ok) ++failed;
        });
      }
      for (std::thread& th : threads) th.join();
      CHILD_CHECK(failed == 0);
      return 0;
    }));
  }
  OpenGate(&go);
  for (Child& c : children) EXPECT_EQ(WaitChild(&c), 0);
  ASSERT_EQ(RunInChild([] { return VrnWriteString("all sent") == TRUE ? 0 : 1; }), 0);
  ASSERT_TRUE(AwaitGlobal("all sent"));

  for (int p = 0; p < PROCESSES; ++p) {
    for (int t = 0; t < THREADS; ++t) {
      const std::string me = "P" + std::to_string(p) + "T" + std::to_string(t);
      for (int half = 0; half < 2; ++half) {
        std::vector<std::string> expected;
        for (int i = half * LINES; i < (half + 1) * LINES; ++i) expected.push_back(me + " " + std::to_string(i));
        std::vector<std::string> got = MessagesOf(home + me + (half ? "-b.trc" : "-a.trc"));
        // The registration and removal lines of the thread are in its file too.
        std::vector<std::string> lines;
        for (const std::string& m : got) {
          if (m.rfind(me + " ", 0) == 0) lines.push_back(m);
        }
        ASSERT_EQ(lines, expected) << me << " half " << half;
      }
    }
  }

  // The global file: each thread's first line after its registration, in
  // order; marks exactly at the changes of the trace lines' sender.
  std::map<std::string, int> next;
  std::map<pid_t, std::map<std::string, bool>> registered;
  std::string lastSender;
  bool markSeen = false;
  for (const std::string& line : ReadLines(home + "vrn_trc.trc")) {
    if (line.rfind("Process ", 0) == 0 && line.find(" Thread ") != std::string::npos) {
      EXPECT_FALSE(markSeen) << "two marks in a row: " << line;
      markSeen = true;
      unsigned long pid = 0, tid = 0;
      ASSERT_EQ(sscanf(line.c_str(), "Process %lu Thread %lu", &pid, &tid), 2) << line;
      lastSender = std::to_string(pid) + ":" + std::to_string(tid);
      continue;
    }
    const std::string message = MessageOf(line);
    if (message.empty()) continue;
    const size_t open = line.find(" (");
    const std::string name = line.substr(0, open);
    const std::string sender = line.substr(open + 2, line.find(')', open) - open - 2);
    if (message == "Thread registered") {
      registered[PidOf(line)][name] = true;
      continue;
    }
    const bool traced = message.rfind(name + " ", 0) == 0;
    if (!traced && message != "all sent") continue;  // other registry lines
    EXPECT_EQ(sender, lastSender) << "the mark before " << line;
    markSeen = false;
    if (!traced) continue;
    EXPECT_TRUE(registered[PidOf(line)][name]) << "a line before its registration: " << line;
    EXPECT_EQ(message, name + " " + std::to_string(next[name])) << "out of order";
    ++next[name];
  }
  EXPECT_EQ(next.size(), static_cast<size_t>(PROCESSES * THREADS));
  for (const auto& [name, n] : next) EXPECT_EQ(n, 2 * LINES) << name;
}

}  // namespace
