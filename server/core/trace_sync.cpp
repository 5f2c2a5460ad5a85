#include "trace_sync.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

Mutex syncListMutex;
Mutex syncThreadMutex;

namespace {

// Files written since the last sync; the count of those lines and the time of
// the last sync are read without the lock by TraceSyncDue.
std::vector<FileHandle> unsyncedFiles GUARDED_BY(syncListMutex);
std::atomic<unsigned> unsyncedLines{0};
std::atomic<long long> lastSyncMs{0};

// The sync thread's requests.
CondVar syncCond;
bool syncWanted GUARDED_BY(syncThreadMutex) = false;
bool syncRunning GUARDED_BY(syncThreadMutex) = false;
bool syncQuit GUARDED_BY(syncThreadMutex) = false;
// Changed only by the dispatcher thread (start and stop), read by it.
std::atomic<bool> syncStarted{false};
pthread_t syncThread;

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void WaitSyncIdle() EXCLUSIVE_LOCKS_REQUIRED(syncThreadMutex) {
  while (syncWanted || syncRunning) syncCond.Wait(&syncThreadMutex);
}

// The next request of the sync thread; false when it is to end.
bool TakeSyncRequest() LOCKS_EXCLUDED(syncThreadMutex) {
  MutexLock lock(&syncThreadMutex);
  while (!syncWanted && !syncQuit) syncCond.Wait(&syncThreadMutex);
  if (syncQuit) return false;
  syncWanted = false;
  syncRunning = true;
  return true;
}

void SyncDone() LOCKS_EXCLUDED(syncThreadMutex) {
  MutexLock lock(&syncThreadMutex);
  syncRunning = false;
  syncCond.SignalAll();
}

// The sync thread's loop: one sync per request.
void* SyncOnRequest(void*) {
  while (TakeSyncRequest()) {
    SyncTraceFiles();
    SyncDone();
  }
  return nullptr;
}

}  // namespace

void NoteTraceLineWritten(FileHandle handle) {
  unsyncedLines.fetch_add(1, std::memory_order_relaxed);
  MutexLock lock(&syncListMutex);
  if (std::find(unsyncedFiles.begin(), unsyncedFiles.end(), handle) == unsyncedFiles.end()) {
    unsyncedFiles.push_back(handle);
  }
}

void ForgetTraceFile(FileHandle handle) {
  MutexLock lock(&syncListMutex);
  unsyncedFiles.erase(std::remove(unsyncedFiles.begin(), unsyncedFiles.end(), handle),
                      unsyncedFiles.end());
}

void SyncTraceFiles() {
  std::vector<FileHandle> files;
  {
    MutexLock lock(&syncListMutex);
    files.swap(unsyncedFiles);
    unsyncedLines.store(0, std::memory_order_relaxed);
    lastSyncMs.store(NowMs(), std::memory_order_relaxed);
  }
  for (FileHandle handle : files) FileSync(handle);
}

unsigned LinesSinceSync() { return unsyncedLines.load(std::memory_order_relaxed); }

bool TraceSyncDue() {
  unsigned lines = LinesSinceSync();
  if (lines == 0) return false;
  return lines >= TRACE_SYNC_LINES ||
         NowMs() - lastSyncMs.load(std::memory_order_relaxed) >= TRACE_SYNC_MS;
}

void StartSyncThread() {
  {
    MutexLock lock(&syncThreadMutex);
    syncWanted = syncRunning = syncQuit = false;
  }
  syncStarted.store(pthread_create(&syncThread, nullptr, SyncOnRequest, nullptr) == 0);
}

void StopSyncThread() {
  if (!syncStarted.load()) return;
  {
    MutexLock lock(&syncThreadMutex);
    WaitSyncIdle();
    syncQuit = true;
  }
  syncCond.SignalAll();
  pthread_join(syncThread, nullptr);
  syncStarted.store(false);
}

void SyncInBackground() {
  if (!syncStarted.load()) {
    SyncTraceFiles();
    return;
  }
  MutexLock lock(&syncThreadMutex);
  WaitSyncIdle();
  syncWanted = true;
  syncCond.SignalAll();
}

void SyncWrittenLines() {
  if (syncStarted.load()) {
    MutexLock lock(&syncThreadMutex);
    WaitSyncIdle();
  }
  SyncTraceFiles();
}
