// vrnctl diff on the files of real runs: two vrndemo runs of the same
// scripts compare equal whatever the ids, times and interleaving; a changed
// step is one divergence in its sender with context; the templates come from
// the profile or the options; the exit codes are diff's.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "server_ready.h"

namespace {

std::string TestDir() { return EnvOr("VRN_TEST_DIR", "/tmp"); }
std::string Home() { return EnvOr("VRN_SERV", "/tmp/"); }
const char* const FOOTER = "=== end of trace file ===";

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class VrnctlDiff : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(Home().c_str(), 0700);
    WriteFile(Home() + "/footer.ftr", std::string(FOOTER) + "\n");
    WriteFile(Home() + "/header.hdr", "Trace file $F opened $D $I\n");
    // A template with the date, and a time with its hundredths.
    WriteFile(Home() + "/VRNSERV.INI",
              "[VARNEL]\nFORMAT=$D $I $N [$P:$T] $M\nDATE FORMAT=YY-MM-DD\nTIME FORMAT=hh:mm:ss.tt\n");
    scripts = TestDir() + "/scripts";
    mkdir(scripts.c_str(), 0700);
    WriteFile(scripts + "/TEST.SPT", ":REGNAME Main\n1, first\n2, second\n");
    for (int n = 2; n <= 4; ++n)
      WriteFile(scripts + "/TEST" + std::to_string(n) + ".SPT",
                ":REGNAME W" + std::to_string(n) + "\n10, alpha\n11, beta\n12, gamma\n");
  }
  void TearDown() override {
    RunChild({"vrnctl", "stop", "--wait"});
    WaitFor([] { return !ServerReady(); });
  }

  // One vrndemo run; its global trace file copied to `copy`.
  void Run(const std::string& copy) {
    const std::string global = Home() + "/vrn_trc.trc";
    std::remove(global.c_str());
    const ChildResult r = RunChild({"vrndemo", scripts + "/TEST.SPT"}, TestDir());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_TRUE(WaitFor([&] { return ReadFile(global).find(FOOTER) != std::string::npos; }));
    WriteFile(copy, ReadFile(global));
  }

  std::string scripts;
};

TEST_F(VrnctlDiff, RunsOfTheSameScriptsAreEqualAndAChangedStepIsOneDivergence) {
  const std::string one = TestDir() + "/one.trc", two = TestDir() + "/two.trc", three = TestDir() + "/three.trc";
  Run(one);
  Run(two);
  ASSERT_NE(ReadFile(one), ReadFile(two));
  ChildResult r = RunChild({"vrnctl", "diff", one, two});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");

  WriteFile(scripts + "/TEST3.SPT", ":REGNAME W3\n10, alpha\n11, changed\n12, gamma\n");
  Run(three);
  r = RunChild({"vrnctl", "diff", one, three});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Count(r.out, "\n@@ "), 1u) << r.out;
  EXPECT_NE(r.out.find("--- " + one + "\n+++ " + three + "\n@@ -"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" @@ W3\n"), std::string::npos) << r.out;
  // The changed step (the script reader's echo of it and vrndemo's line),
  // with lines of W3 before and after it.
  std::vector<std::string> hunk;
  for (size_t at = r.out.find(" @@ W3\n") + 7; at < r.out.size();) {
    const size_t end = r.out.find('\n', at);
    hunk.push_back(r.out.substr(at, end - at));
    at = end + 1;
  }
  std::string ops;
  for (const std::string& line : hunk) {
    ops += line[0];
    if (line[0] != ' ') {
      EXPECT_NE(line.find(line[0] == '-' ? "beta" : "changed"), std::string::npos) << line;
    }
    EXPECT_NE(line.find(" W3 ["), std::string::npos) << line;
  }
  EXPECT_EQ(ops, "   --++   ") << r.out;

  // Folders of them, file by file by name; a file in one folder only differs.
  const std::string a = TestDir() + "/a", b = TestDir() + "/b";
  mkdir(a.c_str(), 0700);
  mkdir(b.c_str(), 0700);
  WriteFile(a + "/vrn_trc.trc", ReadFile(one));
  WriteFile(b + "/vrn_trc.trc", ReadFile(two));
  EXPECT_EQ(RunChild({"vrnctl", "diff", a, b}).exitCode, 0);
  WriteFile(b + "/extra.trc", "");
  r = RunChild({"vrnctl", "diff", a, b});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "Only in " + b + "/extra.trc\n");
}

// Hand-made files in the default template: what matters is each sender's
// order, not the order between senders, and marks only when asked.
TEST(VrnctlDiffFiles, AlignsPerSenderAndKnowsItsExitCodes) {
  const std::string a = TestDir() + "/x.trc", b = TestDir() + "/y.trc", c = TestDir() + "/z.trc";
  WriteFile(a, "A (1:1) [10.00.00.00] > a1\nProcess 1 Thread 2\nB (1:2) [10.00.00.01] > b1\n"
               "Process 1 Thread 1\nA (1:1) [10.00.00.02] > a2\n");
  WriteFile(b, "B (7:9) [11.00.00.01] > b1\nProcess 7 Thread 8\nA (7:8) [11.00.00.00] > a1\n"
               "A (7:8) [11.00.00.02] > a2\n");
  WriteFile(c, "A (1:1) [10.00.00.00] > a2\nA (1:1) [10.00.00.02] > a1\nB (1:2) [10.00.00.01] > b1\n");
  // Two threads that carry their process's name, in another order and with
  // other ids: paired by what they wrote.
  const std::string d = TestDir() + "/d.trc", e = TestDir() + "/e.trc";
  WriteFile(d, "P (1:5) [10.00.00.00] > x1\nP (1:6) [10.00.00.00] > y1\nP (1:5) [10.00.00.00] > x2\n");
  WriteFile(e, "P (2:9) [10.00.00.00] > y1\nP (2:8) [10.00.00.00] > x1\nP (2:8) [10.00.00.00] > x2\n");
  const std::vector<std::string> noProfile = {"VRN_SERV="};
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {{a, b}, 0},
      {{d, e}, 0},
      {{"--marks", a, b}, 1},
      {{a, c}, 1},
      {{"--format", "$M", a, b}, 1},
      {{a, TestDir() + "/missing.trc"}, 2},
      {{a}, 2},
      {{"--mask", "(", a, b}, 2},
      {{"--marcs", a, b}, 2},
  };
  for (const Case& k : cases) {
    std::vector<std::string> argv = {"vrnctl", "diff"};
    argv.insert(argv.end(), k.args.begin(), k.args.end());
    const ChildResult r = RunChild(argv, TestDir(), noProfile);
    EXPECT_EQ(r.exitCode, k.exitCode) << k.args[0] << "\n" << r.out << r.err;
  }
}

TEST(VrnctlDiffFiles, FinerTimesAndTheUsersMasks) {
  const std::string a = TestDir() + "/ms1.trc", b = TestDir() + "/ms2.trc";
  WriteFile(a, "2027-01-03 05:21:04.123 Main[10/11] took 5 ms, id=17\n");
  WriteFile(b, "2027-01-04 17:02:59.999 Main[20/21] took 5 ms, id=18\n");
  const std::vector<std::string> rules = {"vrnctl", "diff", "--format", "$D $I $N[$P/$T] $M",
                                          "--time-format", "hh:mm:ss.fff", "--date-format", "YY-MM-DD"};
  std::vector<std::string> argv = rules;
  argv.insert(argv.end(), {a, b});
  ChildResult r = RunChild(argv, TestDir(), {"VRN_SERV="});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("@@ -1,1 +1,1 @@ Main\n-2027-01-03"), std::string::npos) << r.out;
  argv = rules;
  argv.insert(argv.end(), {"--mask", "id=[0-9]+", a, b});
  r = RunChild(argv, TestDir(), {"VRN_SERV="});
  EXPECT_EQ(r.exitCode, 0) << r.out;
}

}  // namespace
