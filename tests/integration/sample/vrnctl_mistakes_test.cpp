// Mistakes that explain themselves: each wrong start or command line names
// its cause, ends with its own exit code, and a start that fails answers at
// once instead of after the client's 12-second wait.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "child_process.h"
#include "runtime_dir.h"
#include "server_ready.h"

namespace {

std::string TestDir() { return EnvOr("VRN_TEST_DIR", "/tmp"); }
std::string Home() { return EnvOr("VRN_SERV", "/tmp/"); }
std::string StartLog() { return ReadFile(RuntimeDirPath() + "/vrnserv.log"); }

// Well under the 12 s that a client waits for a server that never comes.
constexpr double PROMPT_S = 8;

struct Mistake {
  const char* name;
  std::vector<std::string> argv;
  std::vector<std::string> env;
  int exitCode;
  std::string out;     // found in standard output ("" for none asked)
  std::string err;     // found in standard error
  std::string log;     // found in the start log ("" when none is made)
};

class Mistakes : public ::testing::Test {
 protected:
  void SetUp() override { mkdir(Home().c_str(), 0700); }
  void TearDown() override {
    RunChild({"vrnctl", "stop", "--wait"});
    WaitFor([] { return !ServerReady(); });
  }
};

TEST_F(Mistakes, EachNamesItsCauseWithItsExitCode) {
  const std::string file = TestDir() + "/a-file";
  WriteFile(file, "");
  const Mistake mistakes[] = {
      {"VRN_SERV not set", {"vrnctl", "trace", "hello"}, {"VRN_SERV="}, 1, "",
       "vrnctl: the trace server did not start: VRN_SERV is not set", "(exit code 1)"},
      {"home directory missing", {"vrnctl", "trace", "hello"}, {"VRN_SERV=" + TestDir() + "/nowhere"}, 1, "",
       "the home directory VRN_SERV=" + TestDir() + "/nowhere cannot be used: No such file or directory",
       "(exit code 5)"},
      {"home directory a file", {"vrnctl", "trace", "hello"}, {"VRN_SERV=" + file}, 1, "",
       "the home directory VRN_SERV=" + file + " is not a directory", "(exit code 5)"},
      {"vrnctl option mistyped", {"vrnctl", "trace", "--nmae", "x"}, {}, 2, "",
       "vrnctl: unknown option '--nmae'\nUsage: vrnctl trace [--name NAME]", ""},
      {"vrnctl value missing", {"vrnctl", "follow", "--pid"}, {}, 2, "", "vrnctl: option '--pid' needs a value", ""},
      {"vrnctl command mistyped", {"vrnctl", "stauts"}, {}, 2, "", "vrnctl: unknown command 'stauts'", ""},
      {"vrnserv option mistyped", {"vrnserv", "--hepl"}, {}, 2, "", "vrnserv: unknown option '--hepl'", ""},
      {"vrndemo option mistyped", {"vrndemo", "--verison"}, {}, 1, "Something went seriously wrong !!",
       "vrndemo: the script --verison cannot be opened: No such file or directory; vrndemo knows only the "
       "options --help and --version",
       ""},
      {"vrndemo without a script", {"vrndemo"}, {}, 1, "Something went seriously wrong !!",
       "vrndemo: no script given", ""},
      {"vrndemo given a folder", {"vrndemo", TestDir()}, {}, 1, "Something went seriously wrong !!",
       "cannot be opened: it is a folder", ""},
  };
  for (const Mistake& m : mistakes) {
    SCOPED_TRACE(m.name);
    std::remove((RuntimeDirPath() + "/vrnserv.log").c_str());
    const auto start = std::chrono::steady_clock::now();
    const ChildResult r = RunChild(m.argv, TestDir(), m.env);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.exitCode, m.exitCode) << r.err;
    EXPECT_NE(r.out.find(m.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(m.err), std::string::npos) << r.err;
    EXPECT_LT(took, PROMPT_S);
    if (!m.log.empty()) {
      EXPECT_NE(StartLog().find(m.log), std::string::npos) << StartLog();
    }
  }
  EXPECT_FALSE(ServerReady());
}

TEST_F(Mistakes, TraceSaysOnceWhenItsLinesReachNoFile) {
  // Headless, the global trace closed, no --file: a warning, once.
  ChildResult r = RunChild({"sh", "-c", "printf 'one\\ntwo\\n' | vrnctl trace --name nowhere"}, TestDir());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err,
            "vrnctl: these lines reach no file: the global trace is off or closed (vrnctl global on), "
            "the server has no window, and no --file was given (--quiet says nothing of it)\n");
  for (const std::vector<std::string>& quiet :
       {std::vector<std::string>{"vrnctl", "trace", "--quiet", "x"},
        {"vrnctl", "trace", "--file", TestDir() + "/x.trc", "x"}}) {
    r = RunChild(quiet, TestDir());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "") << quiet[2];
  }
  ASSERT_EQ(RunChild({"vrnctl", "global", "on"}).exitCode, 0);
  r = RunChild({"vrnctl", "trace", "to the global file"}, TestDir());
  EXPECT_EQ(r.err, "");
}

TEST_F(Mistakes, ACleanStartLeavesNothingInTheStartLogThatReadsAsAFailure) {
  ASSERT_EQ(RunChild({"vrnctl", "trace", "--quiet", "hello"}).exitCode, 0);
  ASSERT_EQ(RunChild({"vrnctl", "stop", "--wait"}).exitCode, 0);
  // Only the line that says who started it; the toolkit's chatter is apart.
  const std::string log = StartLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  struct stat st;
  ASSERT_EQ(stat((RuntimeDirPath() + "/vrnserv.toolkit.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const ChildResult status = RunChild({"vrnctl", "status"});
  EXPECT_EQ(status.exitCode, 1);
  EXPECT_EQ(status.out, "vrnctl: no trace server is running in " + RuntimeDirPath() + "\n");
}

}  // namespace
