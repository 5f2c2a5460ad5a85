// The REXX functions in real regina processes: what the procedures see and what
// reaches a stand-in server that owns the queue.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "receiver.h"
#include "vrn_protocol.h"

namespace {

using Request = std::pair<uint32_t, std::string>;

// Holds the scripts and the other files these tests write, and is also the working directory of
// the regina processes.
std::string TestDir() { return EnvOr("VRN_TEST_DIR", "/tmp"); }

// Unknown functions must be errors, not shell commands; Try evaluates a call
// and gives "error N" when the interpreter raises a condition.
const char PROLOGUE[] =
    "options NOEXT_COMMANDS_AS_FUNCS\n"
    "call RxFuncAdd 'VrnRxLoadFuncs', 'KVL_VRN', 'VrnRxLoadFuncs'\n";
// Goes after the body. Its leading exit keeps the script from falling through into Try and sets
// the exit code 0 the tests check. The call comes as a string, so that a wrong one fails inside
// interpret, where the signal is armed; rc then holds the interpreter's error number, as in "error
// 40".
const char TRY[] =
    "exit 0\n"
    "Try: procedure\n"
    "  signal on syntax name Failed\n"
    "  interpret 'r =' arg(1)\n"
    "  return r\n"
    "Failed: return 'error' rc\n";

// Wraps the body between PROLOGUE and TRY and runs it to its end. The body must end with a
// newline, since TRY is appended directly. The name becomes the script's file name, so a second
// call with the same name replaces the first script. The library path lets RxFuncAdd's library be
// found when the first function is called.
ChildResult RunRexx(const std::string& name, const std::string& body,
                    std::vector<std::string> env = {}) {
  std::string path = TestDir() + "/" + name + ".rex";
  WriteFile(path, std::string(PROLOGUE) + body + TRY);
  env.push_back("LD_LIBRARY_PATH=" + EnvOr("VRN_LIB_DIR", ""));
  return RunChild({"regina", path}, TestDir(), env);
}

// Drops the process id but keeps the order, so one comparison checks codes, texts, count and
// sequence together.
std::vector<Request> Requests(const std::vector<Received>& all) {
  std::vector<Request> out;
  for (const Received& r : all) out.emplace_back(r.code, r.text);
  return out;
}

TEST(Rexx, FunctionsReachTheServer) {
  Receiver server;
  ASSERT_TRUE(StartReceiver(&server, RECEIVER_AS_SERVER));
  ChildResult r = RunRexx("main",
                          "say 'load' VrnRxLoadFuncs()\n"
                          "say 'init1' VrnRxInit('RexxOne')\n"
                          "say 'init2' VrnRxInit('RexxTwo', 'German')\n"
                          "say 'trace0' VrnRxTrace(0, 'zero')\n"
                          "say 'trace-0' VrnRxTrace('-0', 'minus zero')\n"
                          "say 'trace-5' VrnRxTrace(-5, 'x')\n"
                          "say 'trace6' VrnRxTrace(999999, 'six digits')\n"
                          "say 'big' Try(\"VrnRxTrace(1234567, 'big')\")\n"
                          "say 'bad' Try(\"VrnRxTrace('12a', 'bad')\")\n"
                          "say 'open' VrnRxOpenTrace('rel/rexx.trc')\n"
                          "say 'close' VrnRxCloseTrace('ignored', 'too')\n"
                          "say 'stop' VrnRxStop()\n"
                          "say 'drop' VrnRxDropFuncs()\n"
                          "say 'gone' Try(\"VrnRxTrace(1, 'after drop')\")\n"
                          "say 'gone' Try(\"VrnRxLoadFuncs()\")\n");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            "load 0\ninit1 0\ninit2 0\ntrace0 1\ntrace-0 1\ntrace-5 0\ntrace6 0\n"
            "big error 40\nbad error 40\nopen 0\nclose 0\nstop 0\ndrop 0\n"
            "gone error 43\ngone error 43\n");
  std::vector<Received> got = CollectReceived(&server);
  for (const Received& e : got) EXPECT_EQ(e.pid, r.pid);
  // The file name travels as given: the server resolves it in its home.
  EXPECT_EQ(Requests(got), (std::vector<Request>{{RQ_REGISTER, "RexxOne"},
                                                 {RQ_REGISTER, "RexxTwo"},
                                                 {RQ_TRACE, "x"},
                                                 {RQ_TRACE, "six digits"},
                                                 {RQ_OPEN_TRACE, "rel/rexx.trc"},
                                                 {RQ_CLOSE_TRACE, ""},
                                                 {RQ_STOP_PROCESS, ""}}));
}

TEST(Rexx, WrongCallsRaiseError40AndSendNothing) {
  Receiver server;
  ASSERT_TRUE(StartReceiver(&server, RECEIVER_AS_SERVER));
  ChildResult r = RunRexx("wrong",
                          "say Try(\"VrnRxLoadFuncs('x')\")\n"
                          "say 'query' RxFuncQuery('VrnRxTrace')\n"
                          "call VrnRxLoadFuncs\n"
                          "say 'query' RxFuncQuery('VrnRxTrace')\n"
                          "say Try(\"VrnRxInit()\")\n"
                          "say Try(\"VrnRxTrace(1)\")\n"
                          "say Try(\"VrnRxTrace(1, 'a', 'b')\")\n"
                          "say Try(\"VrnRxTrace('', 'a')\")\n"
                          "say Try(\"VrnRxTrace('-', 'a')\")\n"
                          "say Try(\"VrnRxTrace('--1', 'a')\")\n"
                          "say Try(\"VrnRxTrace(' 1', 'a')\")\n"
                          "say Try(\"VrnRxTrace(, 'a')\")\n"
                          "say Try(\"VrnRxOpenTrace()\")\n"
                          "say Try(\"VrnRxOpenTrace('a', 'b')\")\n"
                          "say Try(\"VrnRxStop('x')\")\n"
                          "say Try(\"VrnRxDropFuncs('x')\")\n"
                          "say 'query' RxFuncQuery('VrnRxTrace')\n");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::string expected = "error 40\nquery 1\nquery 0\n";
  for (int i = 0; i < 12; ++i) expected += "error 40\n";
  expected += "query 0\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_TRUE(CollectReceived(&server).empty());
}

// VrnRxInit when no server comes up: the library's own signal, then the
// function's 440 Hz tone, the result "1", and the procedure goes on.
TEST(Rexx, InitWithoutServerSoundsAndGoesOn) {
  std::string bin = TestDir() + "/fakebin";
  // The result is not checked: a directory left by an earlier run serves as well.
  mkdir(bin.c_str(), 0700);
  // A server that records how it was started and never gets ready.
  WriteFile(bin + "/vrnserv", "#!/bin/sh\necho \"$@\" > \"$VRN_TEST_DIR/vrnserv.args\"\n");
  // Without the execute bit the script could not be started through PATH.
  chmod((bin + "/vrnserv").c_str(), 0700);
  // A regular file where a directory is expected: nothing can be created below it.
  std::string notDir = TestDir() + "/not-a-dir";
  WriteFile(notDir, "");
  // The last tone of each case, 440 Hz for 500 ms, is the function's own; those before it are the
  // library's, four for a server that never gets ready and seven for an unusable directory. Only
  // the first case puts the fake server at the front of PATH.
  struct Case {
    const char* what;
    std::vector<std::string> env;
    const char* tones;
  } cases[] = {
      {"server never ready", {"PATH=" + bin + ":" + EnvOr("PATH", "")},
       "beep 1760 200\nbeep 880 200\nbeep 440 200\nbeep 220 200\nbeep 440 500\n"},
      {"runtime directory unusable", {"VRN_RUNTIME_DIR=" + notDir},
       "beep 220 100\nbeep 440 100\nbeep 880 100\nbeep 440 100\nbeep 220 100\n"
       "beep 440 100\nbeep 880 100\nbeep 440 500\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string log = EnvOr("VRN_TONE_LOG", "");
    ASSERT_FALSE(log.empty());
    // The whole log is compared below, so tones of the previous case must not remain in it. A
    // missing file is fine.
    std::remove(log.c_str());
    // The other functions report "0" without a server too.
    ChildResult r = RunRexx("init",
                            "call VrnRxLoadFuncs\n"
                            "say 'init' VrnRxInit('Lonely')\n"
                            "say 'after' VrnRxTrace(1, 'x') VrnRxOpenTrace('f') VrnRxCloseTrace()"
                            " VrnRxStop()\n",
                            c.env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "init 1\nafter 0 0 0 0\n");
    // An exact match also shows that the four calls after VrnRxInit fail without a tone.
    EXPECT_EQ(ReadFile(log), c.tones);
  }
  // With one argument the server is started with the English letter.
  EXPECT_EQ(ReadFile(TestDir() + "/vrnserv.args"), "-E\n");
}

// The REXX sample that is installed for users.
TEST(Rexx, SampleProcedureTraces) {
  Receiver server;
  ASSERT_TRUE(StartReceiver(&server, RECEIVER_AS_SERVER));
  ChildResult r = RunChild({"regina", EnvOr("VRN_SOURCE_DIR", "") + "/sample/trace.rex", "Sample",
                            "sample.trc"},
                           TestDir(), {"LD_LIBRARY_PATH=" + EnvOr("VRN_LIB_DIR", "")});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(Requests(CollectReceived(&server)),
            (std::vector<Request>{{RQ_REGISTER, "Sample"},
                                  {RQ_OPEN_TRACE, "sample.trc"},
                                  {RQ_TRACE, "Procedure Sample started"},
                                  {RQ_TRACE, "Step 1 of 3 done"},
                                  {RQ_TRACE, "Step 2 of 3 done"},
                                  {RQ_TRACE, "Step 3 of 3 done"},
                                  {RQ_TRACE, "Procedure Sample ends"},
                                  {RQ_CLOSE_TRACE, ""},
                                  {RQ_STOP_PROCESS, ""}}));
}

}  // namespace
