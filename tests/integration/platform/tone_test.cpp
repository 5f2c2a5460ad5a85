// Tones in tests go to VRN_TONE_LOG; without it a tone goes to a player on
// PATH, or takes its time silently. No test here plays a sound: players are
// stand-in scripts.
#include "tone.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forked_child.h"
#include "scratch_dir.h"

namespace {

// Gives each test a fresh folder named after it, with VRN_TONE_LOG set to a file inside. Tests of
// the other paths unset that variable and narrow PATH to the folder, so that a player is found
// there only if WriteScript made one. Results come from the log, from files the scripts write, or
// from the time a call took.
class ToneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = TestFolder() + "/tone-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    RemoveTree(dir);
    mkdir(dir.c_str(), 0700);
    log = dir + "/tones.log";
    setenv("VRN_TONE_LOG", log.c_str(), 1);
    const char* path = getenv("PATH");
    // A std::string cannot be built from the null that getenv gives for an unset PATH.
    savedPath = path != nullptr ? path : "";
  }
  // VRN_TONE_LOG needs no restoring between these tests, since SetUp sets it anew.
  void TearDown() override { setenv("PATH", savedPath.c_str(), 1); }

  std::vector<std::string> LogLines() const {
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  void WriteScript(const std::string& name, const std::string& body) const {
    std::string path = dir + "/" + name;
    // The temporary stream closes at the end of this statement, so the script is whole before it
    // is made executable.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
  }

  std::string dir, log, savedPath;
};

double MsSince(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

TEST_F(ToneTest, EachToneAndAlarmIsOneLogLineAndReturnsAtOnce) {
  auto start = std::chrono::steady_clock::now();
  Beep(440, 5000);
  Beep(0, 0);
  Alarm(ALARM_ERROR);
  Alarm(ALARM_WARNING);
  // The first beep alone would last 5000 ms if it were waited for, so a total under 4000 shows
  // that logged tones do not take their time.
  EXPECT_LT(MsSince(start), 4000.0);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"beep 440 5000", "beep 0 0", "alarm error",
                                                  "alarm warning"}));
}

TEST_F(ToneTest, LinesOfManyProcessesNeverMix) {
  constexpr int PROCESSES = 8, EACH = 300;
  std::vector<Child> children;
  for (int p = 0; p < PROCESSES; ++p) {
    children.push_back(ForkChild([p] {
      // The frequency tells the process and the duration its step: the second line of process 3 is
      // "beep 1003 10001".
      for (int i = 0; i < EACH; ++i) Beep(1000 + p, 10000 + i);
      return 0;
    }));
  }
  for (Child& c : children) ASSERT_EQ(WaitChild(&c), 0);
  // Maps a frequency to the step expected next. A new key starts at 0, so a lost, repeated or
  // swapped line of one process breaks the match.
  std::map<int, int> next;
  std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(PROCESSES * EACH));
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string word, rest;
    int freq = 0, ms = 0;
    in >> word >> freq >> ms;
    ASSERT_TRUE(in && word == "beep" && !(in >> rest)) << line;
    // Each process's lines are whole and in its own order.
    EXPECT_EQ(ms, 10000 + next[freq]++) << line;
  }
  EXPECT_EQ(next.size(), static_cast<size_t>(PROCESSES));
}

TEST_F(ToneTest, WithoutLogOrPlayerATakesItsTimeSilently) {
  unsetenv("VRN_TONE_LOG");
  setenv("PATH", dir.c_str(), 1);  // no player here
  auto start = std::chrono::steady_clock::now();
  Beep(440, 300);
  EXPECT_GE(MsSince(start), 300.0);
  start = std::chrono::steady_clock::now();
  Alarm(ALARM_ERROR);
  EXPECT_GE(MsSince(start), 200.0);
}

TEST_F(ToneTest, WithoutLogThePlayerGetsTheSamplesAndAFailingOneIsPassedOver) {
  unsetenv("VRN_TONE_LOG");
  setenv("PATH", dir.c_str(), 1);
  // The first choice fails; the second counts what it is fed.
  WriteScript("paplay", "exit 1\n");
  // wc needs its full path because PATH holds only the test's folder; echo is built into the
  // shell.
  WriteScript("aplay", "/usr/bin/wc -c > '" + dir + "/fed'\necho \"$@\" > '" + dir + "/args'\n");
  Beep(1000, 250);
  // Read without waiting, so the test relies on the player having finished when Beep returns.
  std::ifstream fed(dir + "/fed");
  long bytes = 0;
  fed >> bytes;
  EXPECT_EQ(bytes, 2000);  // 8000 samples a second, one byte each
  std::string args;
  std::getline(std::ifstream(dir + "/args"), args);
  EXPECT_EQ(args, "-q -t raw -f U8 -r 8000 -c 1");
}

}  // namespace
