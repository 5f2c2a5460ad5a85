// vrndemo as a real process against a stand-in server that owns the queue.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "child_process.h"
#include "receiver.h"
#include "vrn_protocol.h"

namespace {

using Request = std::pair<uint32_t, std::string>;

// Runs vrndemo as a child process on scripts written under the test directory, or on the shipped
// ones, and checks its exit code, its output, the tone log and the requests it sends. Where
// requests matter, a Receiver must be on the queue before the child starts and is emptied after
// the child has ended. Records of the four threads arrive interleaved, so they are sorted by
// thread id first and exact order is compared only within a thread. The other tests start no
// Receiver and judge by output and log alone.
std::string TestDir() { return EnvOr("VRN_TEST_DIR", "/tmp"); }

// The result of mkdir is ignored, so a directory left by an earlier run is reused with its files
// still in it. Only one level is created; the test directory itself must exist.
std::string MakeDir(const std::string& name) {
  std::string dir = TestDir() + "/" + name;
  mkdir(dir.c_str(), 0700);
  return dir;
}

TEST(Vrndemo, WithoutArgumentSoundsTheToneAndFails) {
  std::string log = EnvOr("VRN_TONE_LOG", "");
  ASSERT_FALSE(log.empty());
  // The log is compared as a whole below, so tones from earlier runs have to go first.
  std::remove(log.c_str());
  ChildResult r = RunChild({"vrndemo"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "Something went seriously wrong !!");
  EXPECT_EQ(ReadFile(log), "beep 440 1500\n");
}

TEST(Vrndemo, HelpAndVersionPrintAndTouchNothing) {
  std::string log = EnvOr("VRN_TONE_LOG", "");
  // Removed once, ahead of all three runs, so the check at the end covers each of them.
  std::remove(log.c_str());
  for (const char* option : {"--help", "-h"}) {
    ChildResult r = RunChild({"vrndemo", option});
    EXPECT_EQ(r.exitCode, 0);
    // With position 0, rfind can match only at the very start, which makes this a "starts with"
    // check.
    EXPECT_EQ(r.out.rfind("Usage: vrndemo MAIN-SCRIPT\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("TEST2.SPT, TEST3.SPT and TEST4.SPT"), std::string::npos);
  }
  ChildResult version = RunChild({"vrndemo", "--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "vrndemo (Varnel/2) 1.0\n");
  // No script reader ran: no tone, no request.
  EXPECT_EQ(ReadFile(log), "");
}

TEST(Vrndemo, MissingMainScriptFails) {
  ChildResult r = RunChild({"vrndemo", TestDir() + "/none/TEST.SPT"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "Something went seriously wrong !!");
}

// Each thread's requests, keyed by the number of the worker (1 for the main
// thread), told apart by the thread id in the records.
std::map<int, std::vector<Request>> ByThread(const std::vector<Received>& all, int mainPid) {
  // On Linux the first thread's id equals the process id, so the main thread is known without any
  // announcement.
  std::map<uint32_t, int> worker;
  worker[static_cast<uint32_t>(mainPid)] = 1;
  for (const Received& r : all) {
    for (int n = 2; n <= 4; ++n) {
      // The worker sends this line itself, so the record's thread id is the worker's. All ids are
      // gathered before the second loop sorts anything, so a record that came before its thread's
      // announcement is still placed correctly.
      if (r.text == "Thread " + std::to_string(n) + " started, posted semaphore (0)") worker[r.tid] = n;
    }
  }
  std::map<int, std::vector<Request>> out;
  for (const Received& r : all) {
    auto it = worker.find(r.tid);
    // A thread that never announced itself lands under key 0, which the caller requires to be
    // absent. Appending keeps the order of arrival within each thread.
    out[it != worker.end() ? it->second : 0].emplace_back(r.code, r.text);
  }
  return out;
}

TEST(Vrndemo, MissingWorkerScriptEndsNormally) {
  Receiver server;
  ASSERT_TRUE(StartReceiver(&server, RECEIVER_AS_SERVER));
  std::string dir = MakeDir("missing3");
  WriteFile(dir + "/TEST.SPT", ":NOTRACESCRIPT\n:REGNAME Main\n1, a b\n");
  WriteFile(dir + "/TEST2.SPT", ":REGNAME Two\n:TRACETO two.trc\n10,x\n");
  WriteFile(dir + "/TEST4.SPT", "; four\n:REGNAME Four\n");
  // A main script named without a directory: the workers' scripts come from
  // the current directory.
  ChildResult r = RunChild({"vrndemo", "TEST.SPT"}, dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  std::vector<Received> all = CollectReceived(&server);
  for (const Received& e : all) EXPECT_EQ(e.pid, r.pid) << e.text;
  std::map<int, std::vector<Request>> threads = ByThread(all, r.pid);
  ASSERT_EQ(threads.count(0), 0u);

  std::vector<Request> main = {
      {RQ_REGISTER, "Main"},
      {RQ_DUMP_ON_OFF, "TRUE"},
  };
  for (int i = 1; i <= 6; ++i) {
    main.emplace_back(RQ_TRACE, "NOTE - DosCreateEventSem sem" + std::to_string(i) + " returned 0");
  }
  for (int i = 1; i <= 3; ++i) main.emplace_back(RQ_TRACE, "Wait for sem" + std::to_string(i) + " returned 0");
  std::vector<Request> tail = {
      {RQ_TRACE, "Read string '1,ab' from script file TEST.SPT, result = 0"},
      {RQ_TRACE, "Closed script file"},
      {RQ_CLOSE_TRACE, ""},
      {RQ_TRACE, "Closed Trace file"},
      {RQ_TRACE, "NOTE - Waiting for semaphores"},
      {RQ_TRACE, "sem4 Cleared (0) -> Thread 2 terminated"},
      {RQ_TRACE, "sem5 Cleared (0) -> Thread 3 terminated"},
      {RQ_TRACE, "sem6 Cleared (0) -> Thread 4 terminated"},
      {RQ_TRACE, "NOTE - Close Global Trace file"},
      {RQ_DUMP_ON_OFF, "FALSE"},
  };
  main.insert(main.end(), tail.begin(), tail.end());
  for (int i = 1; i <= 6; ++i) {
    main.emplace_back(RQ_TRACE, "NOTE - DosCloseEventSem sem" + std::to_string(i) + " returned 0");
  }
  main.emplace_back(RQ_DUMP_CLOSE, "");
  main.emplace_back(RQ_STOP_PROCESS, "");
  // The first echo comes before ":NOTRACESCRIPT" takes effect.
  ASSERT_FALSE(threads[1].empty());
  EXPECT_EQ(threads[1].front(), Request(RQ_TRACE, "TEST.SPT (0001) :NOTRACESCRIPT"));
  threads[1].erase(threads[1].begin());
  EXPECT_EQ(threads[1], main);

  // The echo is off for the whole process by the time the workers read; a
  // worker's script registers it at its first read, after the "Opened" line.
  EXPECT_EQ(threads[2], (std::vector<Request>{
                            {RQ_TRACE, "Thread 2 started, posted semaphore (0)"},
                            {RQ_TRACE, "Opened script file ./TEST2.SPT for thread 2"},
                            {RQ_REGISTER, "Two"},
                            {RQ_OPEN_TRACE, dir + "/two.trc"},
                            {RQ_TRACE, "Read string '10,x' from script file TEST.SPT, result = 0"},
                            {RQ_TRACE, "Closed script file"},
                            {RQ_CLOSE_TRACE, ""},
                            {RQ_TRACE, "Closed Trace file"},
                            {RQ_DEREGISTER, ""},
                            {RQ_TRACE, "Thread Terminates, cleared semaphore 'sem4' (0)"},
                        }));
  EXPECT_EQ(threads[3], (std::vector<Request>{
                            {RQ_TRACE, "Thread 3 started, posted semaphore (0)"},
                            {RQ_TRACE, "./TEST3.SPT (----) I/O EROR 9999 cannot open file"},
                            {RQ_DEREGISTER, ""},
                            {RQ_TRACE, "Thread Terminates, cleared semaphore 'sem5' (0)"},
                        }));
  EXPECT_EQ(threads[4], (std::vector<Request>{
                            {RQ_TRACE, "Thread 4 started, posted semaphore (0)"},
                            {RQ_TRACE, "Opened script file ./TEST4.SPT for thread 4"},
                            {RQ_REGISTER, "Four"},
                            {RQ_TRACE, "Closed script file"},
                            {RQ_CLOSE_TRACE, ""},
                            {RQ_TRACE, "Closed Trace file"},
                            {RQ_DEREGISTER, ""},
                            {RQ_TRACE, "Thread Terminates, cleared semaphore 'sem6' (0)"},
                        }));
}

// ":REGNAME" starts a server when none runs, with the language word's first
// letter, English by default. The stand-in "vrnserv" only notes its arguments
// and never gets ready, so each run also ends in the not-ready signal.
TEST(Vrndemo, RegNameStartsTheServerWithItsLanguage) {
  std::string bin = MakeDir("fakebin");
  // The runtime directory is "run" inside each case's directory, so ".." puts the arguments next
  // to that case's script. The echo adds the newline found in the expected values.
  WriteFile(bin + "/vrnserv", "#!/bin/sh\necho \"$@\" > \"$VRN_RUNTIME_DIR/../vrnserv.args\"\n");
  chmod((bin + "/vrnserv").c_str(), 0700);
  struct Case {
    const char* regname;
    const char* args;
  } cases[] = {{":REGNAME Main German", "-G\n"}, {":REGNAME", "-E\n"}};
  // The runs can overlap because each has its own working directory, runtime directory and tone
  // log.
  std::vector<std::future<ChildResult>> runs;
  for (int i = 0; i < 2; ++i) {
    std::string dir = MakeDir("lang" + std::to_string(i));
    WriteFile(dir + "/TEST.SPT", std::string(cases[i].regname) + "\n");
    std::vector<std::string> env = {"PATH=" + bin + ":" + EnvOr("PATH", ""),
                                    "VRN_RUNTIME_DIR=" + dir + "/run",
                                    "VRN_TONE_LOG=" + dir + "/tones.log"};
    // Captured by value, as both variables end with the loop pass while the thread is still using
    // them.
    runs.push_back(std::async(std::launch::async, [dir, env] {
      return RunChild({"vrndemo", dir + "/TEST.SPT"}, dir, env);
    }));
  }
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].regname);
    ChildResult r = runs[i].get();
    std::string dir = TestDir() + "/lang" + std::to_string(i);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(dir + "/vrnserv.args"), cases[i].args);
    EXPECT_EQ(ReadFile(dir + "/tones.log"),
              "beep 1760 200\nbeep 880 200\nbeep 440 200\nbeep 220 200\n");
  }
}

// The scripts shipped with the sample run without a script error and use every
// kind of command.
TEST(Vrndemo, SampleScriptsRunCleanly) {
  Receiver server;
  ASSERT_TRUE(StartReceiver(&server, RECEIVER_AS_SERVER));
  std::string dir = MakeDir("samples");
  ChildResult r = RunChild(
      {"vrndemo", EnvOr("VRN_SOURCE_DIR", "") + "/sample/scripts/TEST.SPT"}, dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<Received> all = CollectReceived(&server);
  std::map<uint32_t, int> codes;
  for (const Received& e : all) {
    ++codes[e.code];
    EXPECT_EQ(e.text.find("ERROR"), std::string::npos) << e.text;
    EXPECT_EQ(e.text.find("EROR"), std::string::npos) << e.text;
  }
  for (uint32_t code : {RQ_REGISTER, RQ_DEREGISTER, RQ_TRACE, RQ_OPEN_TRACE, RQ_CLOSE_TRACE,
                        RQ_TRACE_ON_OFF, RQ_APPEND_ON_OFF, RQ_STOP_PROCESS, RQ_DUMP_ON_OFF,
                        RQ_DUMP_CLOSE, RQ_REGISTER_RUN}) {
    EXPECT_GT(codes[code], 0) << VrnRequestName(code);
  }
  // The main script registers before the workers start; the workers in any order.
  std::vector<std::string> names = TextsOf(all, RQ_REGISTER);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names[0], "Main");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Main", "Worker2", "Worker3", "Worker4"}));
}

}  // namespace
