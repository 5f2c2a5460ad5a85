// Durability: the sync rounds as a hook sees them, a server killed with
// SIGKILL, and a file that cannot be written in the middle of a batch.
#include <fcntl.h>
#include <pthread.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core_support.h"
#include "dispatch_request.h"
#include "dispatcher.h"
#include "drop_counts.h"
#include "forked_child.h"
#include "registration.h"
#include "global_trace.h"
#include "registry.h"
#include "scratch_dir.h"
#include "small_disk.h"
#include "trace_files.h"
#include "trace_sync.h"
#include "vrn_protocol.h"

namespace {

// The file name (without its folder) of an open descriptor of this process.
std::string NameOf(FileHandle handle) {
  char link[64];
  char target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", handle);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return std::string();
  const std::string path(target, static_cast<size_t>(n));
  return path.substr(path.rfind('/') + 1);
}

off_t SizeOf(FileHandle handle) {
  struct stat st;
  return fstat(handle, &st) == 0 ? st.st_size : -1;
}

// What the sync hook saw: the size of each file when it was last synced and
// the thread that synced it, and those sizes as they were when the sync
// thread last went to sleep with nothing left to sync.
struct SyncLog {
  std::mutex lock;
  std::condition_variable cond;
  std::map<std::string, off_t> synced;
  std::map<std::string, std::string> syncedBy;
  std::map<std::string, off_t> syncedAtSleep;

  static void Hook(void* context, FileHandle handle) {
    SyncLog* log = static_cast<SyncLog*>(context);
    char thread[16] = "";
    pthread_getname_np(pthread_self(), thread, sizeof thread);
    std::lock_guard<std::mutex> guard(log->lock);
    if (handle == 0) {
      log->syncedAtSleep = log->synced;
    } else {
      log->synced[NameOf(handle)] = SizeOf(handle);
      log->syncedBy[NameOf(handle)] = thread;
    }
    log->cond.notify_all();
  }
};

class Durability : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(Home().c_str(), 0700);
    ASSERT_EQ(chdir(Home().c_str()), 0);
    ASSERT_TRUE(LoadTestResources());
    ReplaceSettings(CoreSettings());
  }
  void TearDown() override {
    SetTraceSyncHook(ServerSync(), nullptr, nullptr);
    SetTraceSyncLimits(ServerSync(), 0, 0);
    FreeRegistry(ServerOutput());
    CloseGlobalTrace(ServerOutput());
  }
};

// With the line count and the clock out of the way, only the dispatcher
// running out of work can start a round: every line written before it did is
// synced before the sync thread sleeps.
TEST_F(Durability, LinesWrittenJustBeforeIdleAreSyncedBeforeTheSyncThreadSleeps) {
  SyncLog log;
  SetTraceSyncLimits(ServerSync(), UINT_MAX, 3600 * 1000);
  SetTraceSyncHook(ServerSync(), SyncLog::Hook, &log);
  RecordingWindow window;
  ASSERT_TRUE(StartDispatcher(nullptr));
  PostWindowReady();
  ASSERT_TRUE(WaitForQueue());
  // The client stays while the file is looked at: a process that ends gives
  // its file back, closed.
  const std::string gate = Gate("idle");
  int out = -1;
  ClientRun run = StartClient({"reg=Idle", "open=idle.trc", "many=40,idle-", "wait=" + gate}, &out);
  ASSERT_TRUE(WaitForLine(window, "idle-39"));
  ASSERT_TRUE(Drain(window));
  struct stat st;
  ASSERT_EQ(stat(HomeFile("idle.trc").c_str(), &st), 0);
  ASSERT_GT(st.st_size, 0);
  {
    // The round for the lines, then the sleep after it.
    std::unique_lock<std::mutex> guard(log.lock);
    EXPECT_TRUE(log.cond.wait_for(guard, std::chrono::seconds(30),
                                  [&] { return log.syncedAtSleep["idle.trc"] == st.st_size; }))
        << "synced " << log.synced["idle.trc"] << " of " << st.st_size << " bytes";
  }
  Release(gate);
  FinishClient(&run, out);
  EXPECT_EQ(run.status, 0);
  StopDispatcher();
}

// A close that the dispatcher carries out is synced, footer and all, by the
// sync thread: the dispatcher does not wait for the disk.
TEST_F(Durability, TheSyncThreadSyncsAClosedFile) {
  WriteFile(HomeFile("footer.ftr"), "Footer $F\n");
  ChangeSettings([](ServerSettings& s) { SetText(s.footer, HomeFile("footer.ftr")); });
  SyncLog log;
  SetTraceSyncHook(ServerSync(), SyncLog::Hook, &log);
  RecordingWindow window;
  ASSERT_TRUE(StartDispatcher(nullptr));
  PostWindowReady();
  ASSERT_TRUE(WaitForQueue());
  ClientRun run = RunClient({"reg=Closer", "open=closed.trc", "many=20,closed-", "close"});
  ASSERT_EQ(run.status, 0);
  ASSERT_TRUE(Drain(window));
  struct stat st;
  ASSERT_EQ(stat(HomeFile("closed.trc").c_str(), &st), 0);
  EXPECT_EQ(ReadLines(HomeFile("closed.trc")).back(), "Footer closed.trc");
  {
    std::unique_lock<std::mutex> guard(log.lock);
    EXPECT_TRUE(log.cond.wait_for(guard, std::chrono::seconds(30),
                                  [&] { return log.synced["closed.trc"] == st.st_size; }));
    EXPECT_EQ(log.syncedBy["closed.trc"], "vrn-sync");
  }
  StopDispatcher();
}

// A server killed with SIGKILL loses no line that a sync round had put on
// disk: every byte the hook saw synced is in the file afterwards, and the
// lines are whole and in the sender's order.
TEST_F(Durability, SigkillLosesNothingThatWasSynced) {
  const std::string file = HomeFile("kill.trc");
  const std::string leaf = "kill.trc";
  int reports[2];
  ASSERT_EQ(pipe(reports), 0);
  static int reportFd = -1;
  reportFd = reports[1];
  Child server = ForkChild([&]() -> int {
    close(reports[0]);
    SetTraceSyncHook(
        ServerSync(),
        [](void*, FileHandle handle) {
          if (handle == 0) return;
          const std::string line = NameOf(handle) + " " + std::to_string(SizeOf(handle)) + "\n";
          ssize_t ignored = write(reportFd, line.data(), line.size());
          (void)ignored;
        },
        nullptr);
    RecordingWindow window;
    CHILD_CHECK(StartDispatcher(nullptr));
    PostWindowReady();
    for (;;) pause();
  });
  close(reports[1]);
  ASSERT_GT(server.pid, 0);
  ASSERT_TRUE(WaitForQueue());
  int clientOut = -1;
  ClientRun client = StartClient({"reg=Killed", "open=" + file, "many=400000,k-"}, &clientOut);
  ASSERT_GT(client.pid, 0);

  // Wait until rounds have put a good part of the file on disk, then kill.
  FILE* in = fdopen(reports[0], "r");
  ASSERT_NE(in, nullptr);
  char name[PATH_MAX];
  long long size = 0;
  long long synced = 0;
  while (synced < 1024 * 1024 && fscanf(in, "%4095s %lld", name, &size) == 2) {
    if (leaf == name && size > synced) synced = size;
  }
  kill(server.pid, SIGKILL);
  WaitChild(&server);
  fclose(in);
  KillChild(client.pid);
  FinishClient(&client, clientOut);
  ASSERT_GE(synced, 1024 * 1024) << "no round was reported";

  // The hook's fstat runs beside the dispatcher's writes, so the size it saw
  // may fall inside a batch being written: every line that ends within it is
  // whole and in order, and so is the rest of the file but for a last line
  // that the kill may have cut.
  const std::string bytes = ReadFile(file);
  ASSERT_GE(static_cast<long long>(bytes.size()), synced);
  size_t offset = 0;
  long next = 0;
  long nextAtSynced = -1;
  while (offset < bytes.size()) {
    const size_t end = bytes.find('\n', offset);
    if (end == std::string::npos) break;  // cut by the kill
    if (nextAtSynced < 0 && end >= static_cast<size_t>(synced)) nextAtSynced = next;
    const std::string line = bytes.substr(offset, end - offset);
    offset = end + 1;
    const size_t at = line.find("> k-");
    if (at == std::string::npos) continue;  // the registration lines
    ASSERT_EQ(line.substr(at + 2), "k-" + std::to_string(next)) << "offset " << offset;
    ++next;
  }
  if (nextAtSynced < 0) nextAtSynced = next;
  EXPECT_GT(nextAtSynced, 1000);
}

// A file that cannot take its lines costs only those lines: the other files
// of the batch get theirs, the loss is counted once per line, and the next
// batch writes again once there is room.
TEST_F(Durability, AWriteErrorInABatchCostsOnlyThatFile) {
  SmallDisk disk;
  std::string why;
  if (!disk.Mount(Home() + "/small", 64 * 1024, &why)) GTEST_SKIP() << why;
  ChangeSettings([](ServerSettings& s) {
    s.traceDump = 1;
    s.header[0] = s.footer[0] = '\0';
    SetText(s.traceName, HomeFile("batch_global.trc"));
  });
  TestOutput own;
  DispatchState state(own.out);
  SetGlobalTrace(own.out, true);
  const std::string full = disk.Path("full.trc");
  // Each request stays where it is until its batch has ended, as the
  // backlog's do.
  std::deque<TraceRequest> sent;
  auto dispatch = [&state, &sent](uint32_t code, const std::string& text) {
    TraceRequest& request = sent.emplace_back();
    memset(&request, 0, sizeof request);
    request.tid = 11;
    strncpy(request.text, text.c_str(), VRN_TEXT_MAX);
    DispatchElement(state, code, 10, reinterpret_cast<unsigned char*>(&request), sizeof request,
                    false);
  };
  dispatch(RQ_REGISTER, "A");
  dispatch(RQ_OPEN_TRACE, full);
  const uint64_t lostBefore = LostTraceLinesTotal();
  disk.Fill();
  BeginDispatchBatch(state);
  for (int i = 0; i < 20; ++i) dispatch(RQ_TRACE, "lost " + std::to_string(i) + std::string(200, 'x'));
  EndDispatchBatch(state);
  EXPECT_EQ(LostTraceLinesTotal() - lostBefore, 20u);
  std::map<std::string, uint64_t> lost;
  for (const LostLines& l : LostTraceLines()) lost[l.fileName] = l.count;
  EXPECT_EQ(lost[full], 20u);
  int inGlobal = 0;
  for (const std::string& line : ReadLines(HomeFile("batch_global.trc"))) {
    inGlobal += line.find("> lost ") != std::string::npos;
  }
  EXPECT_EQ(inGlobal, 20) << "the other file of the batch got every line";

  disk.Free();
  BeginDispatchBatch(state);
  dispatch(RQ_TRACE, "after");
  EndDispatchBatch(state);
  const std::vector<std::string> lines = ReadLines(full);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("> after"), std::string::npos) << "writing resumed";
  for (const std::string& line : lines) EXPECT_EQ(line.find("> lost "), std::string::npos);
  FileHold hold(own.out);
  CloseEntryTraceFile(hold, own.registry.threads[0]);
}

}  // namespace
