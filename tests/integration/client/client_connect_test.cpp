// When the library connects, when it sends nothing, and how it gets back to a
// server after the connection has ended.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "client_harness.h"
#include "vrn.h"

namespace {

std::vector<std::string> Texts(const std::vector<Received>& elements) {
  std::vector<std::string> out;
  for (const Received& e : elements) out.push_back(std::to_string(e.code) + " " + e.text);
  return out;
}

std::string El(uint32_t code, const std::string& text) { return std::to_string(code) + " " + text; }

class ClientConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    BeginCase(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
};

// A vrnserv on PATH that only notes that it was started: the connecting
// functions other than VrnInitProcess must never start a server.
void PutNotingServerFirstOnPath() {
  std::string bin = TestPath("fakebin");
  mkdir(bin.c_str(), 0700);
  std::string script = bin + "/vrnserv";
  FILE* f = fopen(script.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fprintf(f, "#!/bin/sh\necho \"$*\" >> '%s'\n", TestPath("vrnserv.starts").c_str());
  fclose(f);
  chmod(script.c_str(), 0700);
  std::string path = bin + ":" + getenv("PATH");
  setenv("PATH", path.c_str(), 1);
}

TEST_F(ClientConnect, OnlyTheThreeConnectingFunctionsConnect) {
  Receiver receiver;
  ASSERT_TRUE(StartReceiver(&receiver));
  int rc = RunInChild([] {
    // Not connected: these send nothing.
    CHILD_CHECK(VrnCloseTrace() == FALSE);
    CHILD_CHECK(VrnTraceOnOff("TRUE") == FALSE);
    CHILD_CHECK(VrnAppendOnOff("TRUE") == FALSE);
    CHILD_CHECK(VrnDumpOnOff("TRUE") == FALSE);
    CHILD_CHECK(VrnDumpClose() == FALSE);
    CHILD_CHECK(VrnOpenTrace("x.trc", TRUE) == FALSE);
    CHILD_CHECK(VrnDeRegister() == 0);
    CHILD_CHECK(VrnStopProcess() != 0);
    // Each connecting function connects by itself; after each, stop again.
    int base = OpenDescriptorCount();
    CHILD_CHECK(VrnWriteString("by string") == TRUE);
    CHILD_CHECK(OpenDescriptorCount() == base + ConnectionDescriptors());
    CHILD_CHECK(VrnStopProcess() != 0);
    CHILD_CHECK(OpenDescriptorCount() == base + RegionDescriptors());
    CHILD_CHECK(VrnCloseTrace() == FALSE);
    VrnWriteTrace("by %s", "trace");
    CHILD_CHECK(VrnStopProcess() != 0);
    CHILD_CHECK(VrnRegisterProcess("by register") == TRUE);
    CHILD_CHECK(VrnCloseTrace() == TRUE);
    return 0;
  });
  EXPECT_EQ(rc, 0);
  std::vector<std::string> expected = {
      El(RQ_TRACE, "by string"),     El(RQ_STOP_PROCESS, ""), El(RQ_TRACE, "by trace"),
      El(RQ_STOP_PROCESS, ""),       El(RQ_REGISTER, "by register"), El(RQ_CLOSE_TRACE, ""),
  };
  EXPECT_EQ(Texts(StopReceiver(&receiver)), expected);
}

TEST_F(ClientConnect, WithoutServerNothingHappens) {
  PutNotingServerFirstOnPath();
  ASSERT_TRUE(AdoptDescendants());
  int rc = RunInChild([] {
    int base = OpenDescriptorCount();
    CHILD_CHECK(VrnWriteString("lost") == FALSE);
    VrnWriteTrace("lost %d", 1);
    CHILD_CHECK(VrnRegisterProcess("lost") == FALSE);
    CHILD_CHECK(VrnDeRegister() == 0);
    CHILD_CHECK(VrnStopProcess() != 0);
    CHILD_CHECK(OpenDescriptorCount() == base);
    return 0;
  });
  EXPECT_EQ(rc, 0);
  // A server started by mistake has noted itself once it has ended.
  AwaitAllChildren();
  EXPECT_TRUE(ReadLines(TestPath("vrnserv.starts")).empty());
  EXPECT_TRUE(ReadLines(getenv("VRN_TONE_LOG")).empty());
  struct stat st;
  std::string sem = std::string(getenv("VRN_RUNTIME_DIR")) + "/SEM32/VRNSERV/VRNSERV.SEM";
  EXPECT_NE(stat(sem.c_str(), &st), 0) << "no semaphore may be created";
}

TEST_F(ClientConnect, RegistrationCounterIsUnsigned16Bit) {
  Receiver receiver;
  ASSERT_TRUE(StartReceiver(&receiver));
  int rc = RunInChild([] {
    CHILD_CHECK(VrnRegisterProcess("one") == TRUE);
    CHILD_CHECK(VrnDeRegister() == 0);
    CHILD_CHECK(VrnDeRegister() == 65535);
    CHILD_CHECK(VrnRegisterProcess("two") == TRUE);
    CHILD_CHECK(VrnRegisterProcess("three") == TRUE);
    CHILD_CHECK(VrnDeRegister() == 0);
    // VrnStopProcess sets it to 0; while not connected it stays as it is.
    CHILD_CHECK(VrnRegisterProcess("four") == TRUE);
    VrnStopProcess();
    CHILD_CHECK(VrnDeRegister() == 0);
    CHILD_CHECK(VrnRegisterProcess("five") == TRUE);
    CHILD_CHECK(VrnDeRegister() == 0);
    return 0;
  });
  EXPECT_EQ(rc, 0);
  std::vector<Received> got = StopReceiver(&receiver);
  size_t deregisters = 0;
  for (const Received& e : got) deregisters += e.code == RQ_DEREGISTER;
  EXPECT_EQ(deregisters, 4u);  // none while not connected
}

// The server ends while the process is connected. On the queue the next
// send fails and drops the connection, and the process then reaches a server
// started anew, which first hears the process's registration again, then
// the report of the line that found nobody. With the region the sends go on
// into it (the server let go of it: the process is still connected, and
// keeps what it sends for the next server), and the new server hears the
// registration, then those requests in order, and loses nothing.
TEST_F(ClientConnect, ServerGoneThenServerStartedAnew) {
  int rc = RunInChild([] {
    const bool region = RegionTransport();
    Receiver first;
    CHILD_CHECK(StartReceiver(&first));
    CHILD_CHECK(VrnRegisterProcess("worker") == TRUE);
    CHILD_CHECK(VrnWriteString("to first") == TRUE);
    std::vector<Received> gotFirst = StopReceiver(&first);
    CHILD_CHECK(gotFirst.size() == 2);

    CHILD_CHECK(VrnWriteString("nobody reads") == (region ? TRUE : FALSE));
    // Dropped: the non-connecting functions send nothing now; the region
    // still takes them.
    CHILD_CHECK(VrnCloseTrace() == (region ? TRUE : FALSE));

    Receiver second;
    CHILD_CHECK(StartReceiver(&second));
    CHILD_CHECK(VrnDumpClose() == (region ? TRUE : FALSE));
    CHILD_CHECK(VrnWriteString("to second") == TRUE);
    CHILD_CHECK(VrnDumpClose() == TRUE);
    std::vector<Received> gotSecond = StopReceiver(&second);
    CHILD_CHECK(!gotSecond.empty());
    CHILD_CHECK(gotSecond[0].code == RQ_REGISTER && gotSecond[0].text == "worker");
    if (region) {
      const std::vector<std::string> expected = {El(RQ_REGISTER, "worker"), El(RQ_TRACE, "nobody reads"),
                                                 El(RQ_CLOSE_TRACE, ""),    El(RQ_DUMP_CLOSE, ""),
                                                 El(RQ_TRACE, "to second"), El(RQ_DUMP_CLOSE, "")};
      CHILD_CHECK(Texts(gotSecond) == expected);
      return 0;
    }
    CHILD_CHECK(gotSecond.size() == 4);
    CHILD_CHECK(gotSecond[1].text == "to second");
    // The line that found nobody is told after the first one taken.
    CHILD_CHECK(gotSecond[2].code == RQ_TRACE && ReportedLostLines(gotSecond[2].text) == 1);
    CHILD_CHECK(gotSecond[3].code == RQ_DUMP_CLOSE);
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

// What a new server hears before the first request that reaches it: every
// registration in the order made, each with the tid of its own thread, then
// each thread's file opened for append with its switches put back. A send
// on the dead connection reaches the new server at once. After
// VrnStopProcess nothing is told again.
TEST_F(ClientConnect, NewServerHearsTheRegistrationsAgain) {
  int rc = RunInChild([] {
    Receiver first;
    CHILD_CHECK(StartReceiver(&first));
    const uint32_t mainTid = static_cast<uint32_t>(gettid());
    CHILD_CHECK(VrnRegisterProcess("main") == TRUE);
    CHILD_CHECK(VrnOpenTrace("main.trc", FALSE) == TRUE);
    CHILD_CHECK(VrnRegisterProcess("main again") == TRUE);  // the server keeps the first name
    uint32_t workerTid = 0;
    bool workerOk = false;
    std::thread worker([&] {
      workerTid = static_cast<uint32_t>(gettid());
      workerOk = VrnRegisterProcess("worker") == TRUE && VrnOpenTrace("w1.trc", TRUE) == TRUE &&
                 VrnOpenTrace("w2.trc", TRUE) == TRUE &&  // ignored while w1.trc is open
                 VrnTraceOnOff("FALSE") == TRUE;
    });
    worker.join();
    std::thread gone([] {
      VrnRegisterProcess("gone");
      VrnDeRegister();
    });
    gone.join();
    CHILD_CHECK(workerOk);
    StopReceiver(&first);

    Receiver second;
    CHILD_CHECK(StartReceiver(&second));
    CHILD_CHECK(VrnTraceOnOff("TRUE") == TRUE);
    CHILD_CHECK(VrnStopProcess() == VRN_STOP_NO_SEMAPHORE);
    std::vector<Received> got = StopReceiver(&second);
    using Step = std::tuple<uint32_t, uint32_t, std::string>;
    const std::vector<Step> expected = {
        {RQ_REGISTER, mainTid, "main"},       {RQ_REGISTER, workerTid, "worker"},
        {RQ_APPEND_ON_OFF, mainTid, "TRUE"},  {RQ_OPEN_TRACE, mainTid, "main.trc"},
        {RQ_APPEND_ON_OFF, mainTid, "FALSE"}, {RQ_APPEND_ON_OFF, workerTid, "TRUE"},
        {RQ_OPEN_TRACE, workerTid, "w1.trc"}, {RQ_TRACE_ON_OFF, workerTid, "FALSE"},
        {RQ_TRACE_ON_OFF, mainTid, "TRUE"},   {RQ_STOP_PROCESS, mainTid, ""},
    };
    std::vector<Step> steps;
    for (const Received& e : got) steps.emplace_back(e.code, e.tid, e.text);
    CHILD_CHECK(steps == expected);

    Receiver third;
    CHILD_CHECK(StartReceiver(&third));
    CHILD_CHECK(VrnWriteString("after stop") == TRUE);
    got = StopReceiver(&third);
    CHILD_CHECK(got.size() == 1 && got[0].text == "after stop");
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

// Same with a server that was killed: its socket file is left behind. On
// the queue the lines sent meanwhile are told once, by the process that lost
// them; in the region they wait for the next server, which gets them after
// the forked child's line (the child's own region came first) and before
// the next one.
TEST_F(ClientConnect, KilledServerIsNoticed) {
  int rc = RunInChild([] {
    const bool region = RegionTransport();
    Receiver first;
    CHILD_CHECK(StartReceiver(&first));
    CHILD_CHECK(VrnWriteString("to first") == TRUE);
    KillReceiver(&first);
    CHILD_CHECK(VrnWriteString("nobody reads") == (region ? TRUE : FALSE));
    CHILD_CHECK(VrnWriteString("still nobody") == (region ? TRUE : FALSE));
    Receiver second;
    CHILD_CHECK(StartReceiver(&second));
    // A forked child has lost nothing of its own: it tells nothing.
    CHILD_CHECK(RunInChild([] { return VrnWriteString("from a child") == TRUE ? 0 : 1; }) == 0);
    CHILD_CHECK(VrnWriteString("to second") == TRUE);
    std::vector<Received> got = StopReceiver(&second);
    if (region) {
      // A line that the killed server had not written yet is the next one's.
      if (got.size() > 1 && got[1].text == "to first") got.erase(got.begin() + 1);
      const std::vector<std::string> expected = {El(RQ_TRACE, "from a child"), El(RQ_TRACE, "nobody reads"),
                                                 El(RQ_TRACE, "still nobody"), El(RQ_TRACE, "to second")};
      CHILD_CHECK(Texts(got) == expected);
      CHILD_CHECK(got[0].pid != got[1].pid && got[1].pid == getpid());
      return 0;
    }
    CHILD_CHECK(got.size() == 3 && got[0].text == "from a child" && got[1].text == "to second");
    CHILD_CHECK(ReportedLostLines(got[2].text) == 2);
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

// Threads that find the server gone at the same moment: one drops the
// connection and connects to the new server while the others send. None of
// their lines falls between the two connections: every send is taken by the
// new server, in each thread's order.
TEST_F(ClientConnect, ThreadsThatFindTheServerGoneTogetherLoseNothing) {
  constexpr int THREADS = 8;
  constexpr int LINES = 20;
  constexpr int ROUNDS = 5;
  int rc = RunInChild([] {
    // A failed check returns at once: the receiver of the moment goes too.
    Receiver receiver;
    CHILD_CHECK(StartReceiver(&receiver));
    CHILD_CHECK(VrnRegisterProcess("racers") == TRUE);
    for (int round = 0; round < ROUNDS; ++round) {
      KillReceiver(&receiver);
      CHILD_CHECK(StartReceiver(&receiver));
      std::atomic<bool> go{false};
      std::atomic<int> refused{0};
      std::vector<std::thread> threads;
      for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
          while (!go.load()) {
          }
          for (int i = 0; i < LINES; ++i) {
            const std::string text = "t" + std::to_string(t) + " " + std::to_string(i);
            if (VrnWriteString(text.c_str()) != TRUE) ++refused;
          }
        });
      }
      go = true;
      for (std::thread& thread : threads) thread.join();
      CHILD_CHECK(refused == 0);
      // Each thread's lines, in order, and nothing else but the replay (and
      // in the region the last round's line, when the killed server had not
      // written it yet).
      std::vector<Received> got = StopReceiver(&receiver);
      std::vector<int> next(THREADS, 0);
      for (const Received& e : got) {
        if (e.code != RQ_TRACE || (RegionTransport() && e.text == "reconnect")) continue;
        int t = -1, i = -1;
        CHILD_CHECK(sscanf(e.text.c_str(), "t%d %d", &t, &i) == 2 && t >= 0 && t < THREADS);
        CHILD_CHECK(i == next[t]);
        ++next[t];
      }
      for (int t = 0; t < THREADS; ++t) CHILD_CHECK(next[t] == LINES);
      CHILD_CHECK(StartReceiver(&receiver));
      CHILD_CHECK(VrnWriteString("reconnect") == TRUE);
    }
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

}  // namespace
