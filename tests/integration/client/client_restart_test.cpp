// The client library against the real server when the server dies. A server
// killed at any moment does not block the next start; a client that still
// holds the dead server's semaphore blocks it only until its next send; and
// the lines after a restart reach the same per-thread files.
//
// The servers are started through a wrapper on PATH that notes each pid, and
// this process is their subreaper, so it can kill and reap them.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client_harness.h"
#include "server_ready.h"
#include "vrn.h"

extern char** environ;

namespace {

const std::vector<std::string> RISING_TONES = {"beep 220 200", "beep 440 200", "beep 880 200",
                                               "beep 1760 200"};

void Touch(const std::string& path) { WriteFile(path, ""); }

bool WaitUntil(const std::function<bool()>& done, int seconds = 30) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

class ClientRestart : public ::testing::Test {
 protected:
  void SetUp() override {
    BeginCase(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    home = TestPath("home/");
    mkdir(home.c_str(), 0700);
    setenv("VRN_SERV", home.c_str(), 1);
    pidFile = TestPath("server.pids");
    const std::string bin = TestPath("bin");
    mkdir(bin.c_str(), 0700);
    wrapper = bin + "/vrnserv";
    WriteFile(wrapper, "#!/bin/sh\necho $$ >> '" + pidFile + "'\nexec '" +
                           std::string(getenv("VRN_BIN_DIR")) + "/vrnserv' \"$@\"\n");
    chmod(wrapper.c_str(), 0700);
    setenv("PATH", (bin + ":" + getenv("PATH")).c_str(), 1);
  }

  // Only servers that are still children of this process (the subreaper) are
  // killed: a pid that was reaped already may belong to anybody by now.
  void TearDown() override {
    for (pid_t pid : Servers()) {
      if (waitpid(pid, nullptr, WNOHANG) != 0) continue;  // reaped now, or long ago
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  std::vector<pid_t> Servers() const {
    std::vector<pid_t> pids;
    for (const std::string& line : ReadLines(pidFile)) pids.push_back(std::stoi(line));
    return pids;
  }

  // Kills the newest server; with `reap`, waits until the system has ended it.
  void KillServer(bool reap) {
    ASSERT_FALSE(Servers().empty());
    const pid_t pid = Servers().back();
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    if (reap) waitpid(pid, nullptr, 0);
  }

  pid_t StartServer() {
    std::vector<char*> argv = {wrapper.data(), const_cast<char*>("-E"), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, wrapper.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
  }

  std::vector<std::string> Tones() const { return ReadLines(getenv("VRN_TONE_LOG")); }

  std::string home, pidFile, wrapper;
};

// The server is killed, and 0, 1, 10 or 100 ms later a program calls
// VrnInitProcess: a killed server's handles outlive it for a while, and the
// call waits them out instead of taking them for another client's.
TEST_F(ClientRestart, KilledServerDoesNotBlockTheNextStart) {
  constexpr int TRIES = 50;
  pid_t previous = 0;
  for (int delayMs : {0, 1, 10, 100}) {
    int failed = 0;
    for (int i = 0; i < TRIES; ++i) {
      const size_t before = Servers().size();
      const int rc = RunInChild([] { return VrnInitProcess("racer", 'E') == TRUE ? 0 : 1; });
      if (previous > 0) waitpid(previous, nullptr, 0);
      previous = 0;
      if (rc != 0 || Servers().size() != before + 1) {
        ++failed;
        continue;
      }
      previous = Servers().back();
      kill(previous, SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    }
    EXPECT_EQ(failed, 0) << "killed " << delayMs << " ms before VrnInitProcess";
  }
  EXPECT_TRUE(Tones().empty());
  // The last new server serves.
  const int rc = RunInChild([] {
    CHILD_CHECK(VrnInitProcess("last", 'E') == TRUE);
    CHILD_CHECK(VrnOpenTrace("last.trc", FALSE) == TRUE);
    VrnWriteTrace("served");
    return 0;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(home + "last.trc").find("> served") != std::string::npos; }));
}

// Another program still holds the dead server's semaphore: while it is idle,
// VrnInitProcess gives the rising tones and starts nothing; once its send has
// found the server gone it has let go (on the queue the send fails; in the
// region, the first send after the server ended sees it), a new program
// starts a server, and its own VrnInitProcess finds that server.
TEST_F(ClientRestart, ClientThatHoldsTheSemaphoreLetsGoWhenItsSendFails) {
  Child holder = ForkChild([] {
    CHILD_CHECK(VrnInitProcess("holder", 'E') == TRUE);
    Touch(TestPath("connected"));
    CHILD_CHECK(WaitForFile(TestPath("send"), 60000));
    // On the queue the send fails; the region keeps it for the next server.
    CHILD_CHECK(VrnWriteString("nobody reads") == (RegionTransport() ? TRUE : FALSE));
    Touch(TestPath("sent"));
    CHILD_CHECK(WaitForFile(TestPath("init"), 60000));
    CHILD_CHECK(VrnInitProcess("holder", 'E') == TRUE);
    CHILD_CHECK(VrnWriteString("holder again") == TRUE);
    return 0;
  });
  ASSERT_TRUE(WaitForFile(TestPath("connected"), 30000));
  KillServer(true);

  int rc = RunInChild([] { return VrnInitProcess("fresh", 'E') == FALSE ? 0 : 1; });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Tones(), RISING_TONES);
  EXPECT_EQ(Servers().size(), 1u) << "no server is started while another client holds it";

  Touch(TestPath("send"));
  ASSERT_TRUE(WaitForFile(TestPath("sent"), 30000));
  rc = RunInChild([] { return VrnInitProcess("fresh", 'E') == TRUE ? 0 : 1; });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Servers().size(), 2u);
  Touch(TestPath("init"));
  EXPECT_EQ(WaitChild(&holder), 0);
  EXPECT_EQ(Tones(), RISING_TONES) << "no further tones";
}

// The connected program itself calls VrnInitProcess again after its server
// was killed: it lets go of its own handle of the dead server's semaphore and
// starts a server. VrnStopProcess with the server gone still closes it.
TEST_F(ClientRestart, ConnectedProgramRecoversByItself) {
  const std::string killed = TestPath("killed");
  Child client = ForkChild([killed] {
    CHILD_CHECK(VrnInitProcess("again", 'E') == TRUE);
    Touch(TestPath("connected"));
    CHILD_CHECK(WaitForFile(killed, 60000));
    CHILD_CHECK(VrnInitProcess("again", 'E') == TRUE);
    Touch(TestPath("connected again"));
    CHILD_CHECK(WaitForFile(killed + " again", 60000));
    CHILD_CHECK(VrnStopProcess() == VRN_STOP_OK);
    Touch(TestPath("stopped"));
    CHILD_CHECK(WaitForFile(TestPath("done"), 60000));
    return 0;
  });
  ASSERT_TRUE(WaitForFile(TestPath("connected"), 30000));
  KillServer(true);
  Touch(killed);
  ASSERT_TRUE(WaitForFile(TestPath("connected again"), 30000));
  EXPECT_EQ(Servers().size(), 2u);
  KillServer(true);
  Touch(killed + " again");
  ASSERT_TRUE(WaitForFile(TestPath("stopped"), 30000));
  // The stopped program lives on and holds nothing: the next one starts a server.
  EXPECT_EQ(RunInChild([] { return VrnInitProcess("next", 'E') == TRUE ? 0 : 1; }), 0);
  EXPECT_EQ(Servers().size(), 3u);
  Touch(TestPath("done"));
  EXPECT_EQ(WaitChild(&client), 0);
  EXPECT_TRUE(Tones().empty());
}

// SIGKILL of the server while two threads trace into files of their own; a
// new server is started by hand. The lines after it are appended to the same
// files under the same names and ids, after the form-feed line and header
// that mark the restart.
TEST_F(ClientRestart, LinesAfterARestartGoToTheSameFiles) {
  WriteFile(home + "header.hdr", "=== header of $F ===\n");
  WriteFile(home + "footer.ftr", "=== end ===\n");
  const std::string idsFile = TestPath("ids");
  const std::string restarted = TestPath("restarted");
  Child client = ForkChild([idsFile, restarted] {
    CHILD_CHECK(VrnInitProcess("Main", 'E') == TRUE);
    CHILD_CHECK(VrnOpenTrace("main.trc", FALSE) == TRUE);
    auto lines = [](const char* name, const char* word) {
      for (int i = 1; i <= 3; ++i) VrnWriteTrace("%s %s %d", name, word, i);
    };
    std::promise<pid_t> workerTid;
    bool workerOk = false;
    std::thread worker([&] {
      workerTid.set_value(gettid());
      workerOk = VrnRegisterProcess("Worker") == TRUE && VrnOpenTrace("worker.trc", FALSE) == TRUE;
      lines("worker", "before");
      if (!WaitForFile(restarted, 60000)) return;
      lines("worker", "after");
    });
    lines("main", "before");
    WriteFile(idsFile, std::to_string(getpid()) + " " + std::to_string(gettid()) + " " +
                           std::to_string(workerTid.get_future().get()) + "\n");
    CHILD_CHECK(WaitForFile(restarted, 60000));
    lines("main", "after");
    worker.join();
    CHILD_CHECK(workerOk);
    return 0;
  });
  const auto has = [this](const char* file, const char* text) {
    return ReadFile(home + file).find(text) != std::string::npos;
  };
  ASSERT_TRUE(WaitUntil([&] {
    return has("main.trc", "main before 3") && has("worker.trc", "worker before 3") &&
           !ReadFile(idsFile).empty();
  }));
  KillServer(true);
  const pid_t second = StartServer();
  ASSERT_GT(second, 0);
  ASSERT_TRUE(WaitUntil(ServerReady));
  Touch(restarted);
  EXPECT_EQ(WaitChild(&client), 0);
  ASSERT_TRUE(WaitUntil([&] { return has("main.trc", "main after 3") && has("worker.trc", "worker after 3"); }));
  // The client ended without stopping: the server gives its entries back.
  ASSERT_TRUE(WaitUntil([&] { return has("main.trc", "> Thread removed") && has("worker.trc", "> Thread removed"); }));
  ASSERT_TRUE(RawSend(RQ_STOP_SERVER, nullptr, 0));
  waitpid(second, nullptr, 0);

  std::string pid, mainTid, workerTid;
  std::istringstream(ReadFile(idsFile)) >> pid >> mainTid >> workerTid;
  struct File {
    const char* name;
    const char* word;
    std::string sender;
  };
  for (const File& f : {File{"main.trc", "main", "Main (" + pid + ":" + mainTid + ")"},
                        File{"worker.trc", "worker", "Worker (" + pid + ":" + workerTid + ")"}}) {
    SCOPED_TRACE(f.name);
    const std::vector<std::string> got = ReadLines(home + f.name);
    const std::string header = std::string("=== header of ") + f.name + " ===";
    std::vector<std::string> expected = {header};
    for (const char* word : {"before", "after"}) {
      if (std::string(word) == "after") {
        expected.push_back("\f");
        expected.push_back(header);
      }
      for (int i = 1; i <= 3; ++i) expected.push_back(f.sender + " > " + f.word + " " + word + " " + std::to_string(i));
    }
    expected.push_back(f.sender + " > Thread removed");
    expected.push_back("=== end ===");
    ASSERT_EQ(got.size(), expected.size()) << ReadFile(home + f.name);
    for (size_t i = 0; i < got.size(); ++i) {
      // The time stamp between the ids and the message differs line by line.
      const size_t cut = expected[i].find(" > ");
      if (cut == std::string::npos) {
        EXPECT_EQ(got[i], expected[i]);
      } else {
        EXPECT_EQ(got[i].substr(0, cut), expected[i].substr(0, cut)) << got[i];
        EXPECT_EQ(got[i].substr(got[i].find(" > ")), expected[i].substr(cut)) << got[i];
      }
    }
  }
}

}  // namespace
