// The process snapshot: the stat record's fields, a /proc of our own making
// (vanished, unreadable and kernel processes, thousands of entries) and the
// real /proc with a child of known name and thread count.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "child_process.h"
#include "process_list.h"
#include "test_files.h"

namespace {

// Ends in a slash so that callers can append a name directly.
std::string TestDir() { return EnvOr("VRN_TEST_DIR", "/tmp") + "/"; }

// The result points into `list` and holds only until that vector changes; null means the pid is
// not in it.
const ProcessInfo* Find(const std::vector<ProcessInfo>& list, uint32_t pid) {
  for (const ProcessInfo& p : list)
    if (p.pid == pid) return &p;
  return nullptr;
}

// A stat record with `name`, task flags `flags` and `threads` threads.
std::string Stat(uint32_t pid, const std::string& name, unsigned long flags, int threads) {
  // The name goes in unescaped, as in the kernel's own record. The flags are the 9th field and the
  // thread count the 20th, so the fillers between them must keep their number.
  return std::to_string(pid) + " (" + name + ") S 1 1 1 0 -1 " + std::to_string(flags) +
         " 0 0 0 0 0 0 0 0 20 0 " + std::to_string(threads) + " 0 12345 0 0\n";
}

// `root` must end in a slash. With an empty `stat` the folder gets no stat file at all, which is
// how process 77 below is set up.
void MakeProcess(const std::string& root, const std::string& dir, const std::string& stat) {
  mkdir((root + dir).c_str(), 0700);
  if (!stat.empty()) WriteFile(root + dir + "/stat", stat);
}

}  // namespace

// A name reaches to the last ")": record 6 reads "6 (a) (b c) S ...", and stopping at the first
// one would give "a" and shift every later field. Flags 0x208040 include 0x200000, the bit Linux
// sets on kernel threads; 0x400100 does not.
TEST(ProcessStat, Fields) {
  struct Case {
    const char* what;
    std::string stat;
    bool ok;
    std::string name;
    uint32_t threads;
    bool kernel;
  } cases[] = {
      {"plain", Stat(5, "EDITOR", 0x400100, 3), true, "EDITOR", 3, false},
      {"blanks and parentheses", Stat(6, "a) (b c", 0, 1), true, "a) (b c", 1, false},
      {"kernel thread", Stat(2, "kthreadd", 0x208040, 1), true, "kthreadd", 1, true},
      {"empty name", Stat(7, "", 0, 2), true, "", 2, false},
      {"cut before the thread count", "9 (x) S 1 1 1 0 -1 0 0 0", false, "", 0, false},
      {"no name", "9 x S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0", false, "", 0, false},
  };
  for (const Case& c : cases) {
    ProcessInfo info;
    EXPECT_EQ(ParseProcessStat(c.stat, &info), c.ok) << c.what;
    // A rejected record has no fields to compare; the rest of its row is filler.
    if (!c.ok) continue;
    EXPECT_EQ(info.name, c.name) << c.what;
    EXPECT_EQ(info.threads, c.threads) << c.what;
    EXPECT_EQ(info.kernelThread, c.kernel) << c.what;
    EXPECT_TRUE(info.nameKnown) << c.what;
  }
}

// A missing stat drops the process, but a stat that is there and cannot be read or parsed keeps
// it, with its name unknown. Folder names count only as plain decimal ids: "0042" has leading
// zeros and 99999999999 is beyond the 32-bit maximum of 4294967295.
TEST(ProcessSnapshot, FolderOfOurOwn) {
  const std::string root = TestDir() + "proc/";
  mkdir(root.c_str(), 0700);
  MakeProcess(root, "1", Stat(1, "init", 0x400100, 1));
  MakeProcess(root, "2", Stat(2, "kthreadd", 0x208040, 1));
  MakeProcess(root, "77", "");                     // ended while listed: no stat
  MakeProcess(root, "88", "");                     // a record that cannot be read
  // A folder in place of the file makes the read fail even for root, whom permissions would not
  // stop.
  mkdir((root + "88/stat").c_str(), 0700);
  MakeProcess(root, "99", "garbage");              // a record that says nothing
  MakeProcess(root, "self", Stat(1, "init", 0, 1)); // not a process id
  MakeProcess(root, "0042", Stat(42, "x", 0, 1));  // nor this
  MakeProcess(root, "99999999999", Stat(1, "x", 0, 1));

  std::vector<ProcessInfo> list;
  ASSERT_TRUE(TakeProcessSnapshot(&list, root.c_str()));
  std::vector<uint32_t> pids;
  for (const ProcessInfo& p : list) pids.push_back(p.pid);
  // Directory order is not defined, so the pids are sorted before comparing.
  std::sort(pids.begin(), pids.end());
  EXPECT_EQ(pids, (std::vector<uint32_t>{1, 2, 88, 99}));
  EXPECT_EQ(Find(list, 1)->name, "init");
  EXPECT_TRUE(Find(list, 2)->kernelThread);
  EXPECT_FALSE(Find(list, 88)->nameKnown);
  EXPECT_EQ(Find(list, 88)->threads, 0u);
  EXPECT_FALSE(Find(list, 99)->nameKnown);

  // The list still holds the four entries from above, so this also shows that a failed snapshot
  // empties it.
  EXPECT_FALSE(TakeProcessSnapshot(&list, (root + "none").c_str()));
  EXPECT_TRUE(list.empty());
}

TEST(ProcessSnapshot, NoLimitOnABusyMachine) {
  const std::string root = TestDir() + "busy/";
  mkdir(root.c_str(), 0700);
  const uint32_t count = 5000;
  for (uint32_t pid = 100; pid < 100 + count; ++pid)
    MakeProcess(root, std::to_string(pid), Stat(pid, "worker-" + std::to_string(pid), 0, 2));
  std::vector<ProcessInfo> list;
  ASSERT_TRUE(TakeProcessSnapshot(&list, root.c_str()));
  ASSERT_EQ(list.size(), count);
  EXPECT_EQ(Find(list, 100 + count - 1)->name, "worker-" + std::to_string(100 + count - 1));
}

TEST(ProcessSnapshot, RealProcWithAKnownChild) {
  BackgroundChild probe = StartThreadProbe("vrnprobe-three", 3);
  ASSERT_GT(probe.pid, 0);
  std::vector<ProcessInfo> list;
  ASSERT_TRUE(TakeProcessSnapshot(&list));
  const ProcessInfo* child = Find(list, static_cast<uint32_t>(probe.pid));
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->name, "vrnprobe-three");
  EXPECT_EQ(child->threads, 3u);
  EXPECT_FALSE(child->kernelThread);
  const ProcessInfo* self = Find(list, static_cast<uint32_t>(getpid()));
  ASSERT_NE(self, nullptr);
  EXPECT_TRUE(self->nameKnown);

  // Killed and reaped: gone from the next snapshot.
  const uint32_t pid = child->pid;
  // 128 + 9 is the shell's way to report death by signal 9, SIGKILL. The pid was copied first
  // because `child` points into the list that the next snapshot refills.
  EXPECT_EQ(EndBackgroundChild(&probe), 128 + 9);
  ASSERT_TRUE(TakeProcessSnapshot(&list));
  EXPECT_EQ(Find(list, pid), nullptr);
}
