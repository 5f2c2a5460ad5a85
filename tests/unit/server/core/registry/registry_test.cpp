// Registry tables: lookups, slot order on removal, capacities, text limits.
#include <gtest/gtest.h>

#include <string>

#include "registry.h"
#include "settings.h"

namespace {

// Each test has a registry of its own.
class RegistryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    MutexLock lock(&RegistryMutex);
    ClearRegistry(registry);
  }

  int AddThread(uint32_t pid, uint32_t tid, const char* name = "t") {
    MutexLock lock(&RegistryMutex);
    return AppendThread(registry, NewTraceEntry(pid, tid, name));
  }
  int AddProcess(uint32_t pid, const char* name = "p") {
    MutexLock lock(&RegistryMutex);
    return AppendProcess(registry, NewTraceEntry(pid, 0, name));
  }
  int AddSession(uint32_t sessionId, uint32_t pid) {
    MutexLock lock(&RegistryMutex);
    return AppendSession(registry, NewSessionEntry(sessionId, pid, "title"));
  }

  Registry registry;
};

TEST_F(RegistryTest, EmptyTablesFindNothing) {
  MutexLock lock(&RegistryMutex);
  uint32_t sessionId = 77;
  EXPECT_EQ(FindThread(registry, 42, 0), -1);
  EXPECT_EQ(FindThread(registry, 42, 3), -1);
  EXPECT_EQ(FindProcess(registry, 42), -1);
  EXPECT_EQ(FindSession(registry, 1), -1);
  EXPECT_EQ(FindSessionByPid(registry, 42, &sessionId), -1);
  EXPECT_EQ(sessionId, 77u);
}

TEST_F(RegistryTest, FindThreadMatchesPidAndTidOrAnyTidWithZero) {
  AddThread(41, 5);
  AddThread(42, 7);
  AddThread(42, 3);
  MutexLock lock(&RegistryMutex);
  EXPECT_EQ(FindThread(registry, 42, 0), 1);  // first thread of 42, whatever its tid
  EXPECT_EQ(FindThread(registry, 42, 3), 2);
  EXPECT_EQ(FindThread(registry, 42, 5), -1);
  EXPECT_EQ(FindThread(registry, 43, 0), -1);
}

TEST_F(RegistryTest, ProcessAndSessionLookups) {
  AddProcess(10);
  AddProcess(20);
  AddSession(3, 20);
  AddSession(4, 30);
  AddSession(5, 20);
  MutexLock lock(&RegistryMutex);
  EXPECT_EQ(FindProcess(registry, 20), 1);
  EXPECT_EQ(FindProcess(registry, 30), -1);
  EXPECT_EQ(FindSession(registry, 4), 1);
  EXPECT_EQ(FindSession(registry, 6), -1);

  uint32_t sessionId = 0;
  EXPECT_EQ(FindSessionByPid(registry, 20, &sessionId), 0);  // the first one
  EXPECT_EQ(sessionId, 3u);
  sessionId = 99;
  EXPECT_EQ(FindSessionByPid(registry, 40, &sessionId), -1);
  EXPECT_EQ(sessionId, 99u);
  EXPECT_EQ(FindSessionByPid(registry, 30, nullptr), 1);
}

TEST_F(RegistryTest, RemovingMovesLaterRecordsDownInOrder) {
  AddThread(1, 1, "first");
  AddThread(1, 2, "middle");
  AddThread(1, 3, "third");
  MutexLock lock(&RegistryMutex);
  ThreadEntry* removed = RemoveThreadAt(registry, 1);
  ASSERT_NE(removed, nullptr);
  EXPECT_STREQ(removed->name, "middle");
  FreeTraceEntry(removed);
  ASSERT_EQ(registry.threadCount, 2);
  EXPECT_STREQ(registry.threads[0]->name, "first");
  EXPECT_STREQ(registry.threads[1]->name, "third");
  EXPECT_EQ(registry.threads[2], nullptr);
  EXPECT_EQ(FindThread(registry, 1, 3), 1);

  EXPECT_EQ(RemoveThreadAt(registry, 2), nullptr);
  EXPECT_EQ(RemoveThreadAt(registry, -1), nullptr);
  FreeSessionEntry(RemoveSessionAt(registry, 0));  // empty table: nothing, no crash
}

TEST_F(RegistryTest, FullTablesRefuseTheNextRecord) {
  EXPECT_EQ(MAX_THREADS, 256);
  EXPECT_EQ(MAX_PROCESSES, 25);
  EXPECT_EQ(MAX_SESSIONS, 25);
  for (int i = 0; i < MAX_THREADS; ++i) ASSERT_EQ(AddThread(1, static_cast<uint32_t>(i + 1)), i);
  for (int i = 0; i < MAX_PROCESSES; ++i) ASSERT_EQ(AddProcess(static_cast<uint32_t>(i + 1)), i);
  for (int i = 0; i < MAX_SESSIONS; ++i) ASSERT_EQ(AddSession(static_cast<uint32_t>(i + 1), 1), i);

  MutexLock lock(&RegistryMutex);
  TraceEntry* extra = NewTraceEntry(1, 999, "extra");
  SessionEntry* extraSession = NewSessionEntry(99, 1, "extra");
  EXPECT_EQ(AppendThread(registry, extra), -1);
  EXPECT_EQ(AppendProcess(registry, extra), -1);
  EXPECT_EQ(AppendSession(registry, extraSession), -1);
  FreeTraceEntry(extra);  // a refused record stays the caller's
  FreeSessionEntry(extraSession);
  EXPECT_EQ(registry.threadCount, MAX_THREADS);
  EXPECT_EQ(registry.processCount, MAX_PROCESSES);
  EXPECT_EQ(registry.sessionCount, MAX_SESSIONS);
}

TEST_F(RegistryTest, LongTextsAreCutToTheirField) {
  const std::string longName(300, 'n');
  // 254 ASCII bytes and a two-byte character that would straddle the limit.
  const std::string straddling = std::string(254, 'a') + "\xc3\xa9" + "tail";
  AddThread(1, 1, longName.c_str());
  AddProcess(1, straddling.c_str());
  MutexLock lock(&RegistryMutex);
  EXPECT_EQ(std::string(registry.threads[0]->name), std::string(255, 'n'));
  EXPECT_EQ(std::string(registry.processes[0]->name), std::string(254, 'a'));
  EXPECT_EQ(registry.threads[0]->traceFile, 0);
  EXPECT_FALSE(registry.threads[0]->traceOn);
  EXPECT_STREQ(registry.threads[0]->traceFileName, "");
}

// The sender of a request is one entry, whatever reads it afterwards: the
// thread in per-thread mode, the process for tid 0 and in per-process mode.
TEST_F(RegistryTest, FindSenderChoosesTheTableOnce) {
  AddThread(42, 7, "seven");
  AddThread(42, 3, "three");
  AddProcess(42, "process");
  ServerSettings perThread{};
  ServerSettings perProcess{};
  perProcess.fileMode = 1;
  MutexLock lock(&RegistryMutex);
  EXPECT_EQ(FindSender(registry, perThread, 42, 3), registry.threads[1]);
  EXPECT_EQ(FindSender(registry, perThread, 42, 0), registry.processes[0]);
  EXPECT_EQ(FindSender(registry, perThread, 42, 9), nullptr);
  EXPECT_EQ(FindSender(registry, perProcess, 42, 3), registry.processes[0]);
  EXPECT_EQ(FindSender(registry, perProcess, 42, 0), registry.processes[0]);
  EXPECT_EQ(FindSender(registry, perProcess, 43, 3), nullptr);
}

TEST_F(RegistryTest, ClearRegistryEmptiesEveryTable) {
  AddThread(1, 1);
  AddProcess(1);
  AddSession(1, 1);
  MutexLock lock(&RegistryMutex);
  ClearRegistry(registry);
  EXPECT_EQ(registry.threadCount, 0);
  EXPECT_EQ(registry.processCount, 0);
  EXPECT_EQ(registry.sessionCount, 0);
  EXPECT_EQ(FindThread(registry, 1, 0), -1);
}

}  // namespace
