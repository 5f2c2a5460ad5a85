// The named event semaphore across real processes: who may create it, who
// finds it, what a killed holder leaves, and that a post reaches every waiter.
#include "event_sem.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blocked_task.h"
#include "forked_child.h"
#include "scratch_dir.h"
#include "vrn_protocol.h"

namespace {

// These tests drive one named semaphore from this process and from forked children, and check both
// the result codes and the file that stands for it on disk. SetUp points VRN_RUNTIME_DIR at a
// folder named after the running test before the first semaphore call, so tests do not meet each
// other's files and children inherit the setting. Pipes put the processes in order, and children
// hand results back as exit statuses or pipe bytes. The parent's own handle is the shared field
// sem, which TearDown closes if a test still holds it.
class EventSemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runDir = TestFolder() + "/run-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The folder is only removed, not made again: EventSemCreate makes what it needs, and
    // UnsafeRuntimeDirectoryIsRefused needs the name free for its own mkdir.
    RemoveTree(runDir);
    setenv("VRN_RUNTIME_DIR", runDir.c_str(), 1);
  }
  void TearDown() override {
    if (sem.fd >= 0) EventSemClose(&sem);
  }

  bool FileExists() const {
    struct stat st;
    return stat((runDir + "/SEM32/VRNSERV/VRNSERV.SEM").c_str(), &st) == 0;
  }

  // Starts a child that creates the semaphore (posted when `post`), says so
  // through a pipe, and is then killed outright.
  void LeaveStaleFile(bool post) {
    // The child leaves its handle open on purpose, since closing the last handle would remove the
    // file and leave nothing stale.
    ASSERT_TRUE(RunAndKill([post] {
      EventSem mine;
      int r = EventSemCreate(VRN_SEM_NAME, &mine);
      if (r == SEM_OK && post) EventSemPost(&mine);
      return r;
    }));
    ASSERT_TRUE(FileExists());
  }

  std::string runDir;
  EventSem sem;
};

TEST_F(EventSemTest, PostReachesWaitersInOtherProcessesAndStaysPosted) {
  ASSERT_EQ(EventSemCreate(VRN_SEM_NAME, &sem), SEM_OK);
  int opened[2];
  ASSERT_EQ(pipe(opened), 0);
  std::vector<Child> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.push_back(ForkChild([&] {
      EventSem mine;
      if (EventSemOpen(VRN_SEM_NAME, &mine) != SEM_OK) return 1;
      ssize_t ignored = write(opened[1], "o", 1);
      (void)ignored;
      int r = EventSemWait(&mine, 20000);
      EventSemClose(&mine);
      return r;
    }));
  }
  close(opened[1]);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(WaitByte(opened[0]));
  close(opened[0]);
  // Only waiters asleep on the word test the wake-up.
  for (const Child& w : waiters) ASSERT_TRUE(WaitUntilBlockedIn(w.pid, SYS_futex, 10000));
  Child poster = ForkChild([] {
    EventSem mine;
    if (EventSemOpen(VRN_SEM_NAME, &mine) != SEM_OK) return 1;
    int r = EventSemPost(&mine);
    EventSemClose(&mine);
    return r;
  });
  EXPECT_EQ(WaitChild(&poster), SEM_OK);
  for (Child& w : waiters) EXPECT_EQ(WaitChild(&w), SEM_OK);

  EXPECT_EQ(EventSemWait(&sem, 0), SEM_OK);
  EXPECT_EQ(EventSemPost(&sem), SEM_ALREADY_POSTED);
  EventSem late;
  ASSERT_EQ(EventSemOpen(VRN_SEM_NAME, &late), SEM_OK);
  EXPECT_EQ(EventSemWait(&late, 0), SEM_OK);
  EXPECT_EQ(EventSemClose(&late), SEM_OK);
}

TEST_F(EventSemTest, WaitTimesOutWhileNotPosted) {
  ASSERT_EQ(EventSemCreate(VRN_SEM_NAME, &sem), SEM_OK);
  EXPECT_EQ(EventSemWait(&sem, 0), SEM_TIMEOUT);
  EXPECT_EQ(EventSemWait(&sem, 150), SEM_TIMEOUT);
}

TEST_F(EventSemTest, CreateFailsWhileSomeoneHoldsIt) {
  ASSERT_EQ(EventSemCreate(VRN_SEM_NAME, &sem), SEM_OK);
  EventSem again;
  EXPECT_EQ(EventSemCreate(VRN_SEM_NAME, &again), SEM_EXISTS);
  EXPECT_EQ(again.fd, -1);
  Child other = ForkChild([] {
    EventSem mine;
    return EventSemCreate(VRN_SEM_NAME, &mine);
  });
  EXPECT_EQ(WaitChild(&other), SEM_EXISTS);
}

TEST_F(EventSemTest, ExactlyOneOfManyRacingCreatorsWins) {
  constexpr int RACERS = 16;
  int go[2], results[2], done[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(results), 0);
  ASSERT_EQ(pipe(done), 0);
  std::vector<Child> racers;
  for (int i = 0; i < RACERS; ++i) {
    racers.push_back(ForkChild([&] {
      // Each racer drops its inherited write ends, because end of file comes only when no copy is
      // open; a kept go[1] would leave it waiting on itself.
      close(go[1]);
      close(done[1]);
      WaitByte(go[0]);
      EventSem mine;
      char r = static_cast<char>('0' + EventSemCreate(VRN_SEM_NAME, &mine));
      ssize_t ignored = write(results[1], &r, 1);
      (void)ignored;
      WaitByte(done[0]);  // the winner holds it until every racer has tried
      return 0;
    }));
  }
  close(go[0]);
  close(results[1]);
  close(done[0]);
  // No byte is sent: end of file releases all 16 racers together, while a single byte would
  // release just one.
  close(go[1]);  // start
  int winners = 0, losers = 0;
  for (int i = 0; i < RACERS; ++i) {
    char r;
    ASSERT_EQ(read(results[0], &r, 1), 1);
    // A code other than these two counts for neither side, so the totals of 1 and 15 also catch a
    // racer that failed otherwise.
    if (r == '0' + SEM_OK) ++winners;
    if (r == '0' + SEM_EXISTS) ++losers;
  }
  // This must follow the last result, or the winner could exit early and let a slower racer create
  // the semaphore too.
  close(done[1]);
  close(results[0]);
  for (Child& p : racers) EXPECT_EQ(WaitChild(&p), 0);
  EXPECT_EQ(winners, 1);
  EXPECT_EQ(losers, RACERS - 1);
  // The winner ended without closing: what it left counts as absent.
  EXPECT_EQ(EventSemOpen(VRN_SEM_NAME, &sem), SEM_NOT_FOUND);
}

TEST_F(EventSemTest, FileOfAKilledHolderIsNotFoundAndDoesNotBlockCreate) {
  LeaveStaleFile(true);
  EXPECT_EQ(EventSemOpen(VRN_SEM_NAME, &sem), SEM_NOT_FOUND);
  EXPECT_EQ(sem.fd, -1);
  // The failed open has also cleared the stale file away.
  EXPECT_FALSE(FileExists());

  // A fresh one in the stale one's place starts reset, not posted.
  LeaveStaleFile(true);
  ASSERT_EQ(EventSemCreate(VRN_SEM_NAME, &sem), SEM_OK);
  EXPECT_EQ(EventSemWait(&sem, 0), SEM_TIMEOUT);
}

TEST_F(EventSemTest, LastCloseRemovesIt) {
  EXPECT_EQ(EventSemOpen(VRN_SEM_NAME, &sem), SEM_NOT_FOUND);
  ASSERT_EQ(EventSemCreate(VRN_SEM_NAME, &sem), SEM_OK);
  EventSem second;
  ASSERT_EQ(EventSemOpen(VRN_SEM_NAME, &second), SEM_OK);
  EXPECT_EQ(EventSemClose(&sem), SEM_OK);
  // The creator's close does not end the semaphore while another handle is open.
  EXPECT_TRUE(FileExists());
  EXPECT_EQ(EventSemPost(&second), SEM_OK);
  EXPECT_EQ(EventSemClose(&second), SEM_OK);
  EXPECT_FALSE(FileExists());
  EXPECT_EQ(EventSemOpen(VRN_SEM_NAME, &sem), SEM_NOT_FOUND);

  // A handle that is not open.
  EXPECT_EQ(EventSemClose(&second), SEM_FAILED);
  EXPECT_EQ(EventSemPost(&second), SEM_FAILED);
  EXPECT_EQ(EventSemWait(&second, 0), SEM_FAILED);
}

TEST_F(EventSemTest, FolderInThePlaceOfTheFileFails) {
  ASSERT_EQ(EventSemCreate(VRN_SEM_NAME, &sem), SEM_OK);
  // Closing removes the file but leaves its parent folders, which the mkdir below needs.
  ASSERT_EQ(EventSemClose(&sem), SEM_OK);
  ASSERT_EQ(mkdir((runDir + "/SEM32/VRNSERV/VRNSERV.SEM").c_str(), 0700), 0);
  EXPECT_EQ(EventSemCreate(VRN_SEM_NAME, &sem), SEM_FAILED);
  EXPECT_EQ(EventSemOpen(VRN_SEM_NAME, &sem), SEM_FAILED);
  EXPECT_EQ(sem.fd, -1);
}

TEST_F(EventSemTest, UnsafeRuntimeDirectoryIsRefused) {
  ASSERT_EQ(mkdir(runDir.c_str(), 0777), 0);
  // The umask can trim mkdir's mode, for example 0777 to 0755 under 022, so chmod sets the exact
  // bits.
  ASSERT_EQ(chmod(runDir.c_str(), 0777), 0);
  EXPECT_EQ(EventSemCreate(VRN_SEM_NAME, &sem), SEM_FAILED);
  EXPECT_EQ(EventSemOpen(VRN_SEM_NAME, &sem), SEM_FAILED);
  struct stat st;
  EXPECT_NE(stat((runDir + "/SEM32").c_str(), &st), 0);
}

}  // namespace
