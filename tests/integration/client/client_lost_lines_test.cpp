// Lines that the real server did not take, told in its trace file: the server
// is stopped (SIGSTOP) while a program traces into a file of its own, so the
// program's sends fill the queue, wait once and then fail; after the server
// resumes, the file holds one line with exactly the number of sends that
// returned FALSE, right after the first line that got through, and none
// while every send succeeds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "client_harness.h"
#include "vrn.h"

namespace {

std::string LocalSecond(time_t t) {
  tm local{};
  localtime_r(&t, &local);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

class LostLines : public ::testing::Test {
 protected:
  void SetUp() override {
    BeginCase(::testing::UnitTest::GetInstance()->current_test_info()->name());
    home = TestPath("home/");
    mkdir(home.c_str(), 0700);
    setenv("VRN_SERV", home.c_str(), 1);
  }
  void TearDown() override {
    const pid_t server = ServerPid();
    if (server <= 0) return;
    kill(server, SIGCONT);
    if (!RawSend(RQ_STOP_SERVER, nullptr, 0) || !WaitFor([&] { return kill(server, 0) != 0; }, 10))
      kill(server, SIGKILL);
  }
  std::string home;
};

TEST_F(LostLines, SendsTheServerDidNotTakeAreToldAtTheGap) {
  const std::string results = TestPath("results");
  const std::string file = home + "lost.trc";
  const int rc = RunInChild([&] {
    CHILD_CHECK(VrnInitProcess("Sender", 'E') == TRUE);
    CHILD_CHECK(VrnOpenTrace("lost.trc", FALSE) == TRUE);
    for (int i = 1; i <= 20; ++i) CHILD_CHECK(VrnWriteString(("before " + std::to_string(i)).c_str()));
    CHILD_CHECK(WaitFor([&] { return ReadFile(file).find("> before 20") != std::string::npos; }));

    const pid_t server = ServerPid();
    CHILD_CHECK(server > 0 && kill(server, SIGSTOP) == 0);
    // Stopped for good before the sends begin (a loaded machine may take a
    // while to stop every thread).
    const std::string stat = "/proc/" + std::to_string(server) + "/stat";
    auto state = [&] {
      const std::string text = ReadFile(stat);
      const size_t close = text.rfind(')');
      return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
    };
    CHILD_CHECK(WaitFor([&] { return state() == 'T'; }));
    // The queue takes a few; then one send waits 2 s and fails, and the
    // others fail at once.
    long failed = 0;
    time_t firstFailed = 0;
    for (int i = 1; failed < 25; ++i) {
      if (VrnWriteString(("stopped " + std::to_string(i)).c_str()) == FALSE) {
        if (failed++ == 0) firstFailed = static_cast<time_t>(NowSeconds());
      }
      if (i >= 10000) fprintf(stderr, "no send failed in 10000; the server's state: %c\n", state());
      CHILD_CHECK(i < 10000);
    }
    CHILD_CHECK(kill(server, SIGCONT) == 0);
    std::string firstAfter;
    for (int i = 1; firstAfter.empty(); ++i) {
      const std::string text = "resumed " + std::to_string(i);
      if (VrnWriteString(text.c_str()) == TRUE) {
        firstAfter = text;
      } else {
        ++failed;
        usleep(10000);
      }
      CHILD_CHECK(i < 2000);
    }
    for (int i = 1; i <= 5; ++i) CHILD_CHECK(VrnWriteString(("after " + std::to_string(i)).c_str()));
    CHILD_CHECK(VrnStopProcess() == VRN_STOP_OK);
    WriteFile(results, std::to_string(failed) + "\n" + LocalSecond(firstFailed) + "\n" +
                           LocalSecond(firstFailed - 1) + "\n" + firstAfter + "\n");
    return 0;
  });
  ASSERT_EQ(rc, 0);
  const std::vector<std::string> result = ReadLines(results);
  ASSERT_EQ(result.size(), 4u);
  const long long failed = std::stoll(result[0]);
  ASSERT_TRUE(WaitFor([&] { return ReadFile(file).find("> after 5") != std::string::npos; }));

  std::vector<std::string> messages;
  for (const std::string& line : ReadLines(file))
    if (!MessageOf(line).empty()) messages.push_back(MessageOf(line));
  size_t report = 0;
  int reports = 0;
  for (size_t i = 0; i < messages.size(); ++i) {
    if (ReportedLostLines(messages[i]) < 0) continue;
    report = i;
    ++reports;
  }
  ASSERT_EQ(reports, 1) << ReadFile(file);
  EXPECT_EQ(ReportedLostLines(messages[report]), failed) << messages[report];
  ASSERT_GT(report, 0u);
  EXPECT_EQ(messages[report - 1], result[3]) << "right after the first line taken again";
  EXPECT_EQ(messages[report - 2].rfind("stopped ", 0), 0u) << "the last line the queue took";
  // The time of the first line lost, to the second it returned in (or the one before).
  const std::string& text = messages[report];
  EXPECT_TRUE(text.find(result[1]) != std::string::npos || text.find(result[2]) != std::string::npos)
      << text << " / " << result[1];
  // After it the lines that followed, nothing told twice, and VrnStopProcess
  // with nothing to tell.
  const std::vector<std::string> after(messages.begin() + static_cast<long>(report) + 1, messages.end());
  EXPECT_EQ(after, (std::vector<std::string>{"after 1", "after 2", "after 3", "after 4", "after 5",
                                              "Thread removed"}));
  EXPECT_EQ(messages.front(), "before 1");
}

}  // namespace
