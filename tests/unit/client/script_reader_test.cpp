// The script reader in one process with a stand-in server: what reaches the
// queue for each kind of script line, command and failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "receiver.h"
#include "vrn.h"
#include "vrn_protocol.h"

namespace {

// One stand-in server for the whole program, which calls the library itself.
Receiver& Server() {
  static Receiver server;
  static const bool started = StartReceiver(&server, RECEIVER_AS_SERVER);
  if (!started) ADD_FAILURE() << "cannot own the queue of the test's runtime directory";
  return server;
}

std::string TestDir() {
  const char* dir = std::getenv("VRN_TEST_DIR");
  return dir != nullptr ? dir : "/tmp";
}

// The temporary stream closes at the end of its statement, so the script is complete on disk
// before a test opens it. The path comes back as a plain string because some tests pass its buffer
// on as an argv entry.
std::string WriteScript(const std::string& name, const std::string& content) {
  std::string path = TestDir() + "/" + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

std::string Cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) != nullptr ? buf : "";
}

using Request = std::pair<uint32_t, std::string>;

// Leaves out pid and tid, which differ from run to run, so that the rest can be compared with
// literal lists.
std::vector<Request> Requests(const std::vector<Received>& all) {
  std::vector<Request> out;
  for (const Received& r : all) out.emplace_back(r.code, r.text);
  return out;
}

class ScriptReader : public ::testing::Test {
 protected:
  void SetUp() override { CollectReceived(&Server()); }
};

// One script line after ":NOTRACESCRIPT", so only the line's own effects reach
// the queue; messages name it as line 0002 of t.spt.
struct LineCase {
  const char* line;
  const char* delivered;  // nullptr: nothing delivered, the script ends
  unsigned short num;     // function identifier, or 11116
  const char* rest;       // the line after VrnGetFunctionNum
  // The number of parameters that the test asks VrnRegisterFunction for, not the number it finds.
  unsigned short expected;
  // The slots in order; the slot after the last one must be nullptr.
  std::vector<std::string> params;
  unsigned short check;   // result of VrnRegisterFunction
  std::vector<Request> requests;
};

// Params(3) gives ",p1,p2,p3", to be put after a function identifier.
std::string Params(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += ",p" + std::to_string(i);
  return s;
}

std::vector<std::string> ParamNames(int n) {
  std::vector<std::string> v;
  for (int i = 1; i <= n; ++i) v.push_back("p" + std::to_string(i));
  return v;
}

const std::string NO_ID = "t.spt (0002) ERROR : No function identifier at start of script line";

TEST_F(ScriptReader, LinesAndTheirDelivery) {
  const std::string twentyOne = "9" + Params(21);
  std::string thirtyWords = ":TRACEON";
  for (int i = 0; i < 30; ++i) thirtyWords += "   w" + std::to_string(i);
  // Names that do not fit a full path of 255 characters open nothing.
  const std::string longTraceTo = ":TRACETO /" + std::string(300, 'a');
  const std::string longTraceAuto = ":TRACEAUTO /" + std::string(300, 'b') + "??";
  const LineCase cases[] = {
      {"12, \"hello world\" ,x", "12,hello world,x", 12, "hello world,x", 2,
       {"hello world", "x"}, 0, {}},
      {"7", "7", 7, "", 0, {}, 0, {}},
      {"3,,a", "3,,a", 3, ",a", 1, {"a"}, 0, {}},
      {"12abc,x", "12abc,x", 12, "x", 1, {"x"}, 0, {}},
      {"  \t 4 , a\tb", "4,a\tb", 4, "a\tb", 1, {"a\tb"}, 0, {}},
      {"70001,z", "70001,z", 4465, "z", 1, {"z"}, 0, {}},
      {"5,a,b", "5,a,b", 5, "a,b", 1, {"a", "b"}, 11115,
       {{RQ_TRACE, "t.spt (0002) ERROR : Wrong number of parameters, 1 requested 2 returned."}}},
      {"6,", "6,", 6, "", 1, {}, 11115,
       {{RQ_TRACE, "t.spt (0002) ERROR : Wrong number of parameters, 1 requested 0 returned."}}},
      {twentyOne.c_str(), twentyOne.c_str(), 9, twentyOne.c_str() + 2, 21, ParamNames(20), 11115,
       {{RQ_TRACE, "t.spt (0002) ERROR : Wrong number of parameters, 21 requested 20 returned."}}},
      {"abc,1", "abc,1", 11116, "abc,1", 0, {}, 0, {{RQ_TRACE, NO_ID}}},
      {"\t;comment", nullptr, 0, nullptr, 0, {}, 0, {}},
      {"\"\"", nullptr, 0, nullptr, 0, {}, 0, {}},
      {"   ", nullptr, 0, nullptr, 0, {}, 0, {}},
      {":TRACEON extra words", nullptr, 0, nullptr, 0, {}, 0, {{RQ_TRACE_ON_OFF, "TRUE"}}},
      {thirtyWords.c_str(), nullptr, 0, nullptr, 0, {}, 0, {{RQ_TRACE_ON_OFF, "TRUE"}}},
      {":traceon", nullptr, 0, nullptr, 0, {}, 0,
       {{RQ_TRACE, "t.spt (0002) ERROR : Invalid command in script file"}}},
      {"  :TRACEOFF", nullptr, 0, nullptr, 0, {}, 0, {{RQ_TRACE_ON_OFF, "FALSE"}}},
      {":TRACETO", nullptr, 0, nullptr, 0, {}, 0, {}},
      {longTraceTo.c_str(), nullptr, 0, nullptr, 0, {}, 0, {}},
      {longTraceAuto.c_str(), nullptr, 0, nullptr, 0, {}, 0, {}},
      {":REGISTERRUN", nullptr, 0, nullptr, 0, {}, 0, {}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    std::string path = WriteScript("t.spt", std::string(":NOTRACESCRIPT\n") + c.line + "\n");
    ScriptFile* script = VrnOpenScriptFile(path.c_str());
    ASSERT_NE(script, nullptr);
    char line[VRN_SCRIPT_LINE_SIZE];
    unsigned short rc = VrnReadScriptLine(script, line);
    if (c.delivered == nullptr) {
      EXPECT_EQ(rc, VRN_SCRIPT_END);
    } else {
      ASSERT_EQ(rc, VRN_SCRIPT_OK);
      EXPECT_STREQ(line, c.delivered);
      EXPECT_EQ(VrnGetFunctionNum(script, line), c.num);
      EXPECT_STREQ(line, c.rest);
      if (c.num != VRN_SCRIPT_NO_FUNCTION) {
        char* slots[VRN_SCRIPT_PARAM_SLOTS];
        EXPECT_EQ(VrnRegisterFunction(script, c.expected, line, slots), c.check);
        if (!c.params.empty() || line[0] != '\0') {
          size_t i = 0;
          for (; i < c.params.size(); ++i) EXPECT_STREQ(slots[i], c.params[i].c_str());
          EXPECT_EQ(slots[i], nullptr);
        }
      }
      EXPECT_EQ(VrnReadScriptLine(script, line), VRN_SCRIPT_END);
    }
    VrnCloseScript(script);
    std::vector<Received> got = CollectReceived(&Server());
    ASSERT_FALSE(got.empty());  // the echo of ":NOTRACESCRIPT"
    EXPECT_EQ(got[0].text, "t.spt (0001) :NOTRACESCRIPT");
    got.erase(got.begin());
    EXPECT_EQ(Requests(got), c.requests);
    // Back to echo on for the next case.
    std::string on = WriteScript("on.spt", ":TRACESCRIPT\n");
    ScriptFile* s = VrnOpenScriptFile(on.c_str());
    ASSERT_EQ(VrnReadScriptLine(s, line), VRN_SCRIPT_END);
    VrnCloseScript(s);
    CollectReceived(&Server());
  }
}

// The text holds 0 parameters and 0 are requested, so the call succeeds. The markers show that not
// even a closing nullptr is stored, so a caller must not read the array after such a call.
TEST_F(ScriptReader, EmptyParameterTextLeavesTheArrayAlone) {
  char text[] = "";
  char marker[] = "untouched";
  char* slots[VRN_SCRIPT_PARAM_SLOTS];
  for (char*& s : slots) s = marker;
  EXPECT_EQ(VrnRegisterFunction(nullptr, 0, text, slots), VRN_SCRIPT_OK);
  for (char* s : slots) EXPECT_EQ(s, marker);
}

TEST_F(ScriptReader, EchoShowsLineNumbersOfTheFile) {
  std::string path = WriteScript("echo.spt", "; first\n\n\t\n:bogus\n  8 , a b\n");
  ScriptFile* script = VrnOpenScriptFile(path.c_str());
  ASSERT_NE(script, nullptr);
  char line[VRN_SCRIPT_LINE_SIZE];
  ASSERT_EQ(VrnReadScriptLine(script, line), VRN_SCRIPT_OK);
  EXPECT_STREQ(line, "8,ab");
  char* slots[VRN_SCRIPT_PARAM_SLOTS];
  VrnGetFunctionNum(script, line);
  EXPECT_EQ(VrnRegisterFunction(script, 2, line, slots), VRN_SCRIPT_WRONG_COUNT);
  EXPECT_EQ(VrnReadScriptLine(script, line), VRN_SCRIPT_END);
  VrnCloseScript(script);
  EXPECT_EQ(TextsOf(CollectReceived(&Server()), RQ_TRACE),
            (std::vector<std::string>{
                "echo.spt (0001) ; first",
                "echo.spt (0003) \t",
                "echo.spt (0004) :bogus",
                "echo.spt (0004) ERROR : Invalid command in script file",
                "echo.spt (0005)   8 , a b",
                "echo.spt (0005) ERROR : Wrong number of parameters, 2 requested 1 returned.",
            }));
}

}  // namespace

namespace {

std::vector<Received> RunScript(const std::string& path, std::vector<std::string>* delivered) {
  ScriptFile* script = VrnOpenScriptFile(path.c_str());
  EXPECT_NE(script, nullptr);
  char line[VRN_SCRIPT_LINE_SIZE];
  unsigned short rc;
  while ((rc = VrnReadScriptLine(script, line)) == VRN_SCRIPT_OK) {
    if (delivered != nullptr) delivered->push_back(line);
  }
  EXPECT_EQ(rc, VRN_SCRIPT_END);
  VrnCloseScript(script);
  return CollectReceived(&Server());
}

TEST_F(ScriptReader, EveryCommandSendsItsRequests) {
  std::string path = WriteScript("cmd.spt",
                                 ":NOTRACESCRIPT\n"
                                 ":REGNAME   Worker  German extra\n"
                                 ":TRACETO sub/run.trc\n"
                                 ":TRACETO /abs/x.trc\n"
                                 ":TRACEAUTO cmdauto??.trc\n"
                                 ":REGISTERRUN Case1 more\n"
                                 ":GLOBALTRACEON\n"
                                 ":GLOBALTRACEOFF\n"
                                 ":GLOBALTRACECLOSE\n"
                                 ":TRACEON\n"
                                 ":TRACEOFF\n"
                                 ":TRACEAPP\n"
                                 "; a comment\n"
                                 ":TRACESCRIPT\n"
                                 "; shown\n");
  std::vector<Received> got = RunScript(path, nullptr);
  ASSERT_EQ(got.size(), 13u);
  EXPECT_EQ(got[0].text, "cmd.spt (0001) :NOTRACESCRIPT");
  std::vector<Request> requests = Requests(got);
  // Only the first word after the command is sent as the name.
  EXPECT_EQ(requests[1], Request(RQ_REGISTER, "Worker"));
  // A relative name is joined to the current directory; the absolute one after it is sent
  // unchanged.
  EXPECT_EQ(requests[2], Request(RQ_OPEN_TRACE, Cwd() + "/sub/run.trc"));
  EXPECT_EQ(requests[3], Request(RQ_OPEN_TRACE, "/abs/x.trc"));
  EXPECT_EQ(requests[4].first, RQ_OPEN_TRACE);
  // The current directory is escaped before it becomes part of the pattern, so that a "." or "+"
  // in a folder name matches only itself. Each "?" must have become one digit.
  EXPECT_TRUE(std::regex_match(requests[4].second,
                               std::regex(std::regex_replace(Cwd(), std::regex("[.^$|()\\[\\]{}*+?\\\\]"),
                                                             "\\$&") +
                                          "/cmdauto[0-9][0-9]\\.trc")))
      << requests[4].second;
  EXPECT_EQ(requests[5], Request(RQ_REGISTER_RUN, "Case1"));
  EXPECT_EQ(requests[6], Request(RQ_DUMP_ON_OFF, "TRUE"));
  EXPECT_EQ(requests[7], Request(RQ_DUMP_ON_OFF, "FALSE"));
  EXPECT_EQ(requests[8], Request(RQ_DUMP_CLOSE, ""));
  EXPECT_EQ(requests[9], Request(RQ_TRACE_ON_OFF, "TRUE"));
  EXPECT_EQ(requests[10], Request(RQ_TRACE_ON_OFF, "FALSE"));
  EXPECT_EQ(requests[11], Request(RQ_APPEND_ON_OFF, "TRUE"));
  // ":TRACESCRIPT" is read while the echo is still off; the line after it shows.
  EXPECT_EQ(requests[12], Request(RQ_TRACE, "cmd.spt (0015) ; shown"));
}

}  // namespace

namespace {

TEST_F(ScriptReader, RegNameAndTraceAutoDefaultToTheProgramName) {
  std::string path = WriteScript("names.spt", ":NOTRACESCRIPT\n:REGNAME\n:TRACEAUTO\n:TRACESCRIPT\n");
  char program[] = "/x/tests/RUNNER.EXE";
  char* argv[] = {program, &path[0], nullptr};
  ScriptFile* script = VrnInitTest(2, argv);
  ASSERT_NE(script, nullptr);
  char line[VRN_SCRIPT_LINE_SIZE];
  EXPECT_EQ(VrnReadScriptLine(script, line), VRN_SCRIPT_END);
  VrnCloseScript(script);
  std::vector<Request> got = Requests(CollectReceived(&Server()));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1], Request(RQ_REGISTER, "RUNNER"));
  // The extension is replaced, so the trace file is never the program itself.
  EXPECT_EQ(got[2].first, RQ_OPEN_TRACE);
  EXPECT_TRUE(std::regex_match(got[2].second, std::regex("/x/tests/RUNNER\\.[0-9]{3}")))
      << got[2].second;
}

TEST_F(ScriptReader, TraceAutoPatternSkipsExistingNames) {
  std::string dir = TestDir();
  // This file takes the digit 0 before the script runs, so the name that is chosen must end in 1
  // to 9.
  std::string taken = WriteScript("auto0.trc", "x\n");
  std::string path = WriteScript("auto.spt", ":NOTRACESCRIPT\n:TRACEAUTO " + dir + "/auto?.trc\n:TRACESCRIPT\n");
  std::vector<Request> got = Requests(RunScript(path, nullptr));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].first, RQ_OPEN_TRACE);
  EXPECT_TRUE(std::regex_match(got[1].second, std::regex(".*/auto[1-9]\\.trc"))) << got[1].second;
  // The pattern is an absolute path, so no current directory may be put before it.
  EXPECT_EQ(got[1].second.substr(0, dir.size()), dir);
}

TEST_F(ScriptReader, OnlyCommentsAndCommandsEndAtTheFirstRead) {
  std::string path = WriteScript("cmds.spt", "; setup\n:TRACEON\n\n;\n:TRACEOFF\n");
  std::vector<std::string> delivered;
  std::vector<Request> got = Requests(RunScript(path, &delivered));
  EXPECT_TRUE(delivered.empty());
  EXPECT_EQ(got, (std::vector<Request>{{RQ_TRACE, "cmds.spt (0001) ; setup"},
                                       {RQ_TRACE, "cmds.spt (0002) :TRACEON"},
                                       {RQ_TRACE_ON_OFF, "TRUE"},
                                       {RQ_TRACE, "cmds.spt (0004) ;"},
                                       {RQ_TRACE, "cmds.spt (0005) :TRACEOFF"},
                                       {RQ_TRACE_ON_OFF, "FALSE"}}));
}

// The long line has 3002 characters. It is delivered cut to VRN_SCRIPT_LINE_MAX, and the second
// line read must be "2,y" and not the remaining x's.
TEST_F(ScriptReader, OverlongLinesAreCutAndTheRestIgnored) {
  std::string longLine = "1," + std::string(3000, 'x');
  std::string path = WriteScript("long.spt", ":NOTRACESCRIPT\n" + longLine + "\n2,y\n:TRACESCRIPT\n");
  std::vector<std::string> delivered;
  RunScript(path, &delivered);
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0], longLine.substr(0, VRN_SCRIPT_LINE_MAX));
  EXPECT_EQ(delivered[1], "2,y");
}

TEST_F(ScriptReader, OpenFailures) {
  std::string missing = TestDir() + "/no such dir/gone.spt";
  EXPECT_EQ(VrnOpenScriptFile(missing.c_str()), nullptr);
  // VrnInitTest ends the process's connection when its script cannot be opened.
  char program[] = "prog";
  char* argv[] = {program, &missing[0], nullptr};
  EXPECT_EQ(VrnInitTest(2, argv), nullptr);
  EXPECT_EQ(Requests(CollectReceived(&Server())),
            (std::vector<Request>{{RQ_TRACE, missing + " (----) I/O EROR 9999 cannot open file"},
                                  {RQ_TRACE, missing + " (----) I/O EROR 9999 cannot open file"},
                                  {RQ_STOP_PROCESS, ""}}));
}

TEST_F(ScriptReader, InitTestWithoutScriptSoundsItsTone) {
  const char* log = std::getenv("VRN_TONE_LOG");
  ASSERT_NE(log, nullptr);
  std::remove(log);
  char program[] = "prog";
  char* argv[] = {program, nullptr};
  EXPECT_EQ(VrnInitTest(1, argv), nullptr);
  EXPECT_EQ(VrnInitTest(0, nullptr), nullptr);
  std::ifstream in(log);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "beep 440 1500\nbeep 440 1500\n");
  EXPECT_TRUE(CollectReceived(&Server()).empty());
}

TEST_F(ScriptReader, ReadErrorsAndMissingScript) {
  char line[VRN_SCRIPT_LINE_SIZE];
  EXPECT_EQ(VrnReadScriptLine(nullptr, line), VRN_SCRIPT_READ_ERROR);
  EXPECT_TRUE(CollectReceived(&Server()).empty());
  // Reading this process's memory from address 0 fails (EIO), and a line
  // that never ends is given up: each read returns with the reader's error.
  for (const char* file : {"/proc/self/mem", "/dev/zero"}) {
    ScriptFile* script = VrnOpenScriptFile(file);
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(VrnReadScriptLine(script, line), VRN_SCRIPT_READ_ERROR);
    EXPECT_EQ(VrnReadScriptLine(script, line), VRN_SCRIPT_READ_ERROR);
    VrnCloseScript(script);
  }
  EXPECT_EQ(TextsOf(CollectReceived(&Server()), RQ_TRACE),
            (std::vector<std::string>{"mem (0001) I/O ERROR 1003 reading file",
                                      "mem (0001) I/O ERROR 1003 reading file",
                                      "zero (0001) I/O ERROR 1004 reading file",
                                      "zero (0001) I/O ERROR 1004 reading file"}));
}

// Each thread has its own script, line buffer and slots. Script line i starts with the identifier
// i, so a lost, repeated or foreign line breaks the match with `expect`. The parameters check that
// blanks around a are dropped and the one inside the quotes is kept.
TEST_F(ScriptReader, ThreadsReadTheirOwnScriptsAtOnce) {
  constexpr int THREADS = 4;
  constexpr int LINES = 200;
  std::string content = ":NOTRACESCRIPT\n";
  for (int i = 0; i < LINES; ++i) content += std::to_string(i) + ", a , \"b c\"\n";
  std::vector<int> good(THREADS, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    std::string path = WriteScript("par" + std::to_string(t) + ".spt", content);
    // The path is copied because the loop's string ends with each pass. `good` may be shared
    // without a lock: it does not grow, and each thread changes only its own element.
    threads.emplace_back([path, t, &good] {
      ScriptFile* script = VrnOpenScriptFile(path.c_str());
      char line[VRN_SCRIPT_LINE_SIZE];
      char* slots[VRN_SCRIPT_PARAM_SLOTS];
      int expect = 0;
      while (VrnReadScriptLine(script, line) == VRN_SCRIPT_OK) {
        // The order matters: the identifier must be taken off before the parameters are split, and
        // the slots are read only when the count was right.
        if (VrnGetFunctionNum(script, line) == expect &&
            VrnRegisterFunction(script, 2, line, slots) == VRN_SCRIPT_OK &&
            std::string(slots[0]) == "a" && std::string(slots[1]) == "b c") {
          ++good[t];
        }
        ++expect;
      }
      VrnCloseScript(script);
    });
  }
  // All threads must have ended before the counts are read and before the echo, which their
  // scripts switched off, is switched on again.
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < THREADS; ++t) EXPECT_EQ(good[t], LINES);
  std::string on = WriteScript("on.spt", ":TRACESCRIPT\n");
  RunScript(on, nullptr);
}

}  // namespace
