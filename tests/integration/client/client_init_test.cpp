// VrnInitProcess: starting the server from PATH, waiting for it, and the tone
// signal of each failure (read back from VRN_TONE_LOG).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client_harness.h"
#include "vrn.h"

namespace {

const std::vector<std::string> SEVEN_TONES = {"beep 220 100", "beep 440 100", "beep 880 100",
                                              "beep 440 100", "beep 220 100", "beep 440 100",
                                              "beep 880 100"};
const std::vector<std::string> FALLING_TONES = {"beep 1760 200", "beep 880 200", "beep 440 200",
                                                "beep 220 200"};
const std::vector<std::string> RISING_TONES = {"beep 220 200", "beep 440 200", "beep 880 200",
                                               "beep 1760 200"};

class ClientInit : public ::testing::Test {
 protected:
  void SetUp() override {
    BeginCase(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A server that the library starts is detached: this process adopts it,
    // so that it can wait for its end.
    ASSERT_TRUE(AdoptDescendants());
    startsLog = TestPath("vrnserv.starts");
    spawnedDump = TestPath("spawned.dump");
    hangPid = TestPath("hanging.pid");
    toneLog = getenv("VRN_TONE_LOG");
  }

  void TearDown() override {
    // A server that the library started is not our child: stop it by its queue.
    if (!ReadLines(startsLog).empty()) RawSend(RQ_STOP_SERVER, nullptr, 0);
  }

  // Puts a program named vrnserv in a folder first on PATH (before build/bin,
  // where the real server lives). It notes its arguments and, when `serve`,
  // becomes a receiver that opens or creates the semaphore and posts it, as
  // the server does; otherwise it ends at once.
  // A stand-in vrnserv first on PATH: one that serves, one that ends at
  // once, or one that lives on (its pid in `hangPid`) without ever posting.
  enum Stand { SERVES, ENDS, HANGS };
  void PutServerFirstOnPath(bool serve) { PutServerFirstOnPath(serve ? SERVES : ENDS); }
  void PutServerFirstOnPath(Stand stand) {
    std::string bin = TestPath("fakebin");
    mkdir(bin.c_str(), 0700);
    std::string script = bin + "/vrnserv";
    FILE* f = fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "#!/bin/sh\necho \"$*\" >> '%s'\n", startsLog.c_str());
    if (stand == SERVES) {
      fprintf(f, "exec '%s' --sem open-or-create --post --out '%s' --max-seconds 60\n",
              ReceiverProgram().c_str(), spawnedDump.c_str());
    } else if (stand == HANGS) {
      fprintf(f, "echo $$ > '%s'\nexec sleep 60\n", hangPid.c_str());
    }
    fclose(f);
    chmod(script.c_str(), 0700);
    std::string path = bin + ":" + getenv("PATH");
    setenv("PATH", path.c_str(), 1);
  }

  // The elements the started server read, after stopping it, without the
  // stop request of this call.
  std::vector<Received> StopSpawned() {
    EXPECT_TRUE(RawSend(RQ_STOP_SERVER, nullptr, 0));
    std::vector<Received> got = ReadDump(spawnedDump);
    if (!got.empty() && got.back().code == RQ_STOP_SERVER && got.back().pid == getpid()) got.pop_back();
    return got;
  }

  // The arguments of every server start, once every program started has
  // ended: none is still on its way.
  std::vector<std::string> Starts() {
    AwaitAllChildren();
    return ReadLines(startsLog);
  }

  std::string startsLog, spawnedDump, toneLog, hangPid;
};

TEST_F(ClientInit, StartsServerWaitsAndRegisters) {
  PutServerFirstOnPath(true);
  int rc = RunInChild([] {
    CHILD_CHECK(VrnInitProcess("main", 'E') == TRUE);
    CHILD_CHECK(VrnWriteString("after init") == TRUE);
    // Started by VrnInitProcess: the semaphore handle closes cleanly.
    CHILD_CHECK(VrnStopProcess() == 0);
    return 0;
  });
  EXPECT_EQ(rc, 0);
  std::vector<Received> got = StopSpawned();
  EXPECT_EQ(Starts(), std::vector<std::string>{"-E"});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].code, static_cast<uint32_t>(RQ_REGISTER));
  EXPECT_EQ(got[0].text, "main");
  EXPECT_EQ(got[1].text, "after init");
  EXPECT_EQ(got[2].code, static_cast<uint32_t>(RQ_STOP_PROCESS));
  EXPECT_TRUE(ReadLines(toneLog).empty());
}

TEST_F(ClientInit, UsesRunningServer) {
  PutServerFirstOnPath(true);
  Receiver receiver;
  ASSERT_TRUE(StartReceiver(&receiver, RECEIVER_AS_SERVER));
  int rc = RunInChild([] {
    CHILD_CHECK(VrnInitProcess("second", 'D') == TRUE);
    // A second init in the same process keeps one semaphore handle.
    CHILD_CHECK(VrnInitProcess("again", 'D') == TRUE);
    CHILD_CHECK(VrnStopProcess() == 0);
    return 0;
  });
  EXPECT_EQ(rc, 0);
  std::vector<Received> got = StopReceiver(&receiver);
  EXPECT_TRUE(Starts().empty());
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].text, "second");
  EXPECT_EQ(got[1].text, "again");
}

TEST_F(ClientInit, TwoProgramsAtOnceStartOneServer) {
  PutServerFirstOnPath(true);
  StartGate go;
  ASSERT_TRUE(MakeStartGate(&go));
  auto body = [&go] {
    CHILD_CHECK(WaitAtGate(&go));
    CHILD_CHECK(VrnInitProcess("racer", 'E') == TRUE);
    return 0;
  };
  Child a = ForkChild(body);
  Child b = ForkChild(body);
  OpenGate(&go);
  EXPECT_EQ(WaitChild(&a), 0);
  EXPECT_EQ(WaitChild(&b), 0);
  std::vector<Received> got = StopSpawned();
  EXPECT_EQ(Starts().size(), 1u);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[0].pid, got[1].pid);
  EXPECT_TRUE(ReadLines(toneLog).empty());
}

// A killed server leaves a posted semaphore file and a socket file. Neither
// may make the next start skip the server or wait for nothing.
TEST_F(ClientInit, FilesOfAKilledServerDoNotMislead) {
  PutServerFirstOnPath(true);
  Receiver dead;
  ASSERT_TRUE(StartReceiver(&dead, {"--sem", "create", "--post"}));
  KillReceiver(&dead);
  int rc = RunInChild([] {
    CHILD_CHECK(VrnInitProcess("after crash", 'E') == TRUE);
    return 0;
  });
  EXPECT_EQ(rc, 0);
  std::vector<Received> got = StopSpawned();
  EXPECT_EQ(Starts().size(), 1u);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "after crash");
}

TEST_F(ClientInit, SemaphoreCannotBeCreated) {
  PutServerFirstOnPath(true);
  // A runtime directory that others may read is refused: nothing can be made.
  std::string dir = TestPath("open-run");
  mkdir(dir.c_str(), 0700);
  chmod(dir.c_str(), 0755);
  int rc = RunInChild([dir] {
    setenv("VRN_RUNTIME_DIR", dir.c_str(), 1);
    CHILD_CHECK(VrnInitProcess("x", 'E') == FALSE);
    CHILD_CHECK(VrnCloseTrace() == FALSE);
    return 0;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ReadLines(toneLog), SEVEN_TONES);
  EXPECT_TRUE(Starts().empty());
}

// A started server that lives on without posting the semaphore is waited
// for up to 12 s; one that ends without posting it ends the wait at once.
TEST_F(ClientInit, ServerNeverReady) {
  for (Stand stand : {HANGS, ENDS}) {
    SCOPED_TRACE(stand == HANGS ? "lives on" : "ends at once");
    std::remove(startsLog.c_str());
    std::remove(toneLog.c_str());
    PutServerFirstOnPath(stand);
    long long from = NowSeconds();
    int rc = RunInChild([] {
      CHILD_CHECK(VrnInitProcess("x", 'E') == FALSE);
      CHILD_CHECK(VrnCloseTrace() == FALSE);
      return 0;
    });
    EXPECT_EQ(rc, 0);
    if (stand == HANGS) {
      EXPECT_GE(NowSeconds() - from, 11);  // waited for the 12 s limit
      const pid_t pid = static_cast<pid_t>(std::atol(ReadFile(hangPid).c_str()));
      if (pid > 0) kill(pid, SIGKILL);
    } else {
      EXPECT_LT(NowSeconds() - from, 8);
    }
    EXPECT_EQ(Starts(), std::vector<std::string>{"-E"});
    EXPECT_EQ(ReadLines(toneLog), FALLING_TONES);
  }
}

// The semaphore is there and posted, but no queue: the server is not started.
TEST_F(ClientInit, QueueCannotBeOpened) {
  PutServerFirstOnPath(true);
  Receiver holder;
  ASSERT_TRUE(StartReceiver(&holder, {"--sem", "create", "--post", "--no-queue"}));
  int rc = RunInChild([] {
    CHILD_CHECK(VrnInitProcess("x", 'E') == FALSE);
    CHILD_CHECK(VrnCloseTrace() == FALSE);
    return 0;
  });
  KillReceiver(&holder);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ReadLines(toneLog), RISING_TONES);
  EXPECT_TRUE(Starts().empty());
}

}  // namespace
