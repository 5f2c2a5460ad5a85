// The status channel against tools that misbehave: a client that sends a
// byte now and then holds up neither `vrnctl status` nor `vrnctl stop
// --wait`, every one of many waiters learns the exit code, and beyond the
// cap a connection is told the channel is busy. Also the shell's control of
// the global file and the list of registered threads.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "local_socket.h"
#include "server_ready.h"
#include "vrn_status.h"

namespace {

std::string TestDir() { return EnvOr("VRN_TEST_DIR", "/tmp"); }
std::string Home() { return EnvOr("VRN_SERV", "/tmp/"); }

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Connect() {
  int fd = -1;
  return LocalConnect(VRN_STATUS_NAME, &fd) == LOCAL_OK ? fd : -1;
}

// Whether the server closed `fd` within `ms` (end of file, or a reset).
bool ClosedWithin(int fd, int ms) {
  pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, ms) != 1) return false;
  char byte;
  return read(fd, &byte, 1) <= 0;
}

class StatusChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(Home().c_str(), 0700);
    ASSERT_EQ(RunChild({"vrnctl", "trace", "--quiet", "start"}).exitCode, 0);
  }
  void TearDown() override {
    RunChild({"vrnctl", "stop", "--wait"});
    WaitFor([] { return !ServerReady(); });
  }
};

// A tool that sends a byte every 0.9 s, for five seconds, on two
// connections; the server must never wait for either.
TEST_F(StatusChannel, ASlowClientHoldsUpNeitherStatusNorStop) {
  const int slow = Connect();
  const int other = Connect();
  ASSERT_GE(slow, 0);
  ASSERT_GE(other, 0);
  std::atomic<bool> slowClosedEarly{false};
  std::thread dribble([&] {
    for (int i = 0; i < 6; ++i) {
      const bool sent = send(slow, "s", 1, MSG_NOSIGNAL) == 1;
      send(other, "t", 1, MSG_NOSIGNAL);
      if (!sent && i <= 1) slowClosedEarly = true;
      usleep(900 * 1000);
    }
  });
  auto start = std::chrono::steady_clock::now();
  const ChildResult status = RunChild({"vrnctl", "status"});
  EXPECT_EQ(status.exitCode, 0) << status.out << status.err;
  EXPECT_NE(status.out.find("is running in"), std::string::npos) << status.out;
  EXPECT_LT(Since(start), 2.0);
  // Its second byte came in time, but its request did not: it is let go.
  EXPECT_TRUE(ClosedWithin(slow, 3000));
  EXPECT_FALSE(slowClosedEarly);

  start = std::chrono::steady_clock::now();
  const ChildResult stop = RunChild({"vrnctl", "stop", "--wait", "--timeout", "40"});
  EXPECT_EQ(stop.exitCode, 0) << stop.err;
  EXPECT_NE(stop.out.find("has ended with exit code 0"), std::string::npos) << stop.out;
  EXPECT_LT(Since(start), 3.0);
  dribble.join();
  close(slow);
  close(other);
}

TEST_F(StatusChannel, EveryWaiterGetsTheExitCode) {
  std::vector<int> waiters;
  for (int i = 0; i < 40; ++i) {
    const int fd = Connect();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(LocalWriteAll(fd, "wait\n"));
    std::string line;
    ASSERT_TRUE(LocalReadLine(fd, &line, 64, 5000)) << i;
    ASSERT_EQ(line.compare(0, 4, "pid\t"), 0) << line;
    waiters.push_back(fd);
  }
  const ChildResult stop = RunChild({"vrnctl", "stop", "--wait"});
  EXPECT_EQ(stop.exitCode, 0) << stop.err;
  EXPECT_NE(stop.out.find("has ended with exit code 0"), std::string::npos) << stop.out;
  for (int fd : waiters) {
    std::string rest;
    EXPECT_TRUE(LocalReadAll(fd, &rest, 256, 5000));
    EXPECT_EQ(rest, "exit\t0\n");
    close(fd);
  }
}

TEST_F(StatusChannel, BeyondTheCapAConnectionIsToldItIsBusy) {
  std::vector<int> held;
  std::string line;
  for (int i = 0; i < 128; ++i) {
    const int fd = Connect();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(LocalWriteAll(fd, "wait\n"));
    ASSERT_TRUE(LocalReadLine(fd, &line, 64, 5000)) << i;
    held.push_back(fd);
  }
  const int extra = Connect();
  ASSERT_GE(extra, 0);
  std::string reply;
  EXPECT_TRUE(LocalReadAll(extra, &reply, 4096, 5000));
  EXPECT_EQ(reply, "busy\tthe status channel serves 128 connections already; try again\n");
  close(extra);
  for (int fd : held) close(fd);
  // Once they are gone, the channel serves again.
  EXPECT_TRUE(WaitFor([] { return RunChild({"vrnctl", "status"}).out.find("is running in") != std::string::npos; }));
}

TEST_F(StatusChannel, GlobalAndListFromTheShell) {
  // Joined as the server joins it: the home ends in "/" here.
  const std::string global = Home() + "/vrn_trc.trc";
  ChildResult r = RunChild({"vrnctl", "global", "on"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "global trace on (" + global + ")\n");
  ASSERT_EQ(RunChild({"vrnctl", "trace", "--name", "shell", "into the global file"}).exitCode, 0);
  EXPECT_TRUE(WaitFor([&] { return ReadFile(global).find("> into the global file") != std::string::npos; }));
  r = RunChild({"vrnctl", "global", "off"});
  EXPECT_EQ(r.out, "global trace off (" + global + ")\n");
  ASSERT_EQ(RunChild({"vrnctl", "trace", "--name", "shell", "not there"}).exitCode, 0);
  r = RunChild({"vrnctl", "global", "close"});
  EXPECT_EQ(r.out, "global trace closed (" + global + ")\n");
  EXPECT_EQ(ReadFile(global).find("not there"), std::string::npos);
  EXPECT_EQ(RunChild({"vrnctl", "global", "maybe"}).exitCode, 2);

  // A client that stays registered with its file open until told to end.
  const std::string done = TestDir() + "/done";
  std::thread pipeline([&] {
    RunChild({"sh", "-c",
              "{ echo first; while [ ! -e done ]; do sleep 0.05; done; } | vrnctl trace --name live --file live.trc"},
             TestDir());
  });
  EXPECT_TRUE(WaitFor([&] { return ReadFile(TestDir() + "/live.trc").find("> first") != std::string::npos; }));
  const ChildResult list = RunChild({"vrnctl", "list"});
  WriteFile(done, "");
  pipeline.join();
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("KIND    PID      TID      TRACE APPEND MONITOR FILE"), std::string::npos) << list.out;
  const std::string file = TestDir() + "/live.trc";
  bool found = false;
  for (size_t at = 0; at < list.out.size();) {
    const size_t end = list.out.find('\n', at);
    const std::string row = list.out.substr(at, end - at);
    if (row.compare(0, 6, "thread") == 0 && row.find(" on    off    on      " + file) != std::string::npos &&
        row.size() > 5 && row.compare(row.size() - 5, 5, " live") == 0)
      found = true;
    at = end + 1;
  }
  EXPECT_TRUE(found) << list.out;
}

}  // namespace
