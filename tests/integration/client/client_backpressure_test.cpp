// A server that stops reading: sends wait once, at most about two seconds,
// then fail at once until the server reads again. And a runtime directory
// whose queue path is longer than a socket address.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "client_harness.h"
#include "vrn.h"

namespace {

double Seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

TEST(ClientBackPressure, StalledReaderThenRecovery) {
  BeginCase("stalled");
  int rc = RunInChild([] {
    Receiver receiver;
    CHILD_CHECK(StartReceiver(&receiver));
    std::vector<std::string> queued;
    long long failed = 0;
    CHILD_CHECK(VrnWriteString("before") == TRUE);
    queued.push_back("before");

    kill(receiver.pid, SIGSTOP);
    // Fill the queue until a send gives up.
    double failedAfter = -1;
    for (int i = 0; i < 100000 && failedAfter < 0; ++i) {
      std::string text = "fill " + std::to_string(i);
      double start = Seconds();
      if (VrnWriteString(text.c_str())) {
        queued.push_back(text);
      } else {
        failedAfter = Seconds() - start;
        ++failed;
      }
    }
    CHILD_CHECK(failedAfter >= 0);
    CHILD_CHECK(failedAfter < 6.0);  // the limit is 2 s; generous for slow machines
    // Later sends do not wait again while the queue stays full. (Not
    // shorter than the one that did not fit: the region's room is in bytes.)
    for (int i = 0; i < 3; ++i) {
      double start = Seconds();
      CHILD_CHECK(VrnWriteString("dropped while the queue stays full") == FALSE);
      CHILD_CHECK(Seconds() - start < 1.0);
      ++failed;
    }

    kill(receiver.pid, SIGCONT);
    bool recovered = false;
    double deadline = Seconds() + 20;
    for (int i = 0; !recovered && Seconds() < deadline; ++i) {
      std::string text = "after " + std::to_string(i);
      if (VrnWriteString(text.c_str())) {
        queued.push_back(text);
        recovered = true;
      } else {
        ++failed;
        usleep(10000);
      }
    }
    CHILD_CHECK(recovered);
    CHILD_CHECK(VrnWriteString("last") == TRUE);
    queued.push_back("last");

    // Exactly the sends that reported TRUE arrived, in order, and after the
    // first one after the gap the report of every FALSE.
    std::vector<Received> got = StopReceiver(&receiver);
    CHILD_CHECK(got.size() == queued.size() + 1);
    const size_t report = queued.size() - 1;
    for (size_t i = 0; i < report; ++i) CHILD_CHECK(got[i].text == queued[i]);
    CHILD_CHECK(ReportedLostLines(got[report].text) == failed);
    CHILD_CHECK(got[report + 1].text == "last");
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

TEST(ClientBackPressure, LongRuntimeDirectory) {
  BeginCase("longdir");
  std::string dir = TestPath("run");
  mkdir(dir.c_str(), 0700);
  while (dir.size() < 150) {
    dir += "/a-long-folder-name";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  }
  setenv("VRN_RUNTIME_DIR", dir.c_str(), 1);
  Receiver receiver;
  ASSERT_TRUE(StartReceiver(&receiver));
  int rc = RunInChild([] {
    CHILD_CHECK(VrnRegisterProcess("far away") == TRUE);
    VrnWriteTrace("%s", "still arrives");
    return 0;
  });
  EXPECT_EQ(rc, 0);
  std::vector<Received> got = StopReceiver(&receiver);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].text, "far away");
  EXPECT_EQ(got[1].text, "still arrives");
}

}  // namespace
