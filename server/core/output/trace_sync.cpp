#include "trace_sync.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

Mutex syncMutex;

namespace {

using Clock = std::chrono::steady_clock;

// The files written since the last round began, the trace lines among what
// was written, and when the first and the last of the writes were noted.
std::vector<FileHandle> writtenFiles GUARDED_BY(syncMutex);
unsigned writtenLines GUARDED_BY(syncMutex) = 0;
Clock::time_point firstWrite GUARDED_BY(syncMutex);
Clock::time_point lastWrite GUARDED_BY(syncMutex);

// When a round is due.
unsigned limitLines GUARDED_BY(syncMutex) = TRACE_SYNC_LINES;
std::chrono::milliseconds limitTime GUARDED_BY(syncMutex){TRACE_SYNC_MS};

// Files to sync and close, in the order asked.
std::vector<FileHandle> closingFiles GUARDED_BY(syncMutex);

// The sync thread's requests and whether it takes them.
CondVar syncCond;
bool idleAsked GUARDED_BY(syncMutex) = false;
bool quitAsked GUARDED_BY(syncMutex) = false;
bool threadRunning GUARDED_BY(syncMutex) = false;
// Started and joined by the dispatcher thread only.
pthread_t syncThread;
bool syncStarted = false;

std::atomic<TraceSyncHook> hook{nullptr};
std::atomic<void*> hookContext{nullptr};

void CallHook(FileHandle handle) {
  if (TraceSyncHook h = hook.load()) h(hookContext.load(), handle);
}

constexpr std::chrono::milliseconds IDLE_TIME{TRACE_SYNC_IDLE_MS};

bool Due() EXCLUSIVE_LOCKS_REQUIRED(syncMutex) {
  return !writtenFiles.empty() &&
         (writtenLines >= limitLines || Clock::now() - firstWrite >= limitTime);
}

// The dispatcher asked, and nothing has been written for IDLE_TIME.
bool IdleDue() EXCLUSIVE_LOCKS_REQUIRED(syncMutex) {
  return idleAsked && Clock::now() - lastWrite >= IDLE_TIME;
}

// When the next round is due by the clock (or by idleness), from now.
std::chrono::milliseconds TimeLeft() EXCLUSIVE_LOCKS_REQUIRED(syncMutex) {
  Clock::time_point due = firstWrite + limitTime;
  if (idleAsked) due = std::min(due, lastWrite + IDLE_TIME);
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
  return std::max(left, std::chrono::milliseconds(1));
}

// Moves the files of the round into `round` (emptied first) and starts
// counting the next one.
void TakeRound(std::vector<FileHandle>* round) EXCLUSIVE_LOCKS_REQUIRED(syncMutex) {
  round->clear();
  round->swap(writtenFiles);
  writtenLines = 0;
  idleAsked = false;
}

void SyncRound(const std::vector<FileHandle>& round) {
  for (FileHandle handle : round) {
    FileSync(handle);
    CallHook(handle);
  }
}

void SyncAndClose(const std::vector<FileHandle>& closing) {
  SyncRound(closing);
  for (FileHandle handle : closing) FileClose(handle);
}

// The sync thread's loop: a round whenever one is due, asked for or the last.
void* SyncOnRequest(void*) {
  pthread_setname_np(pthread_self(), "vrn-sync");
  std::vector<FileHandle> round;
  std::vector<FileHandle> closing;
  bool idleReported = false;
  syncMutex.Lock();
  for (;;) {
    if (!closingFiles.empty()) {
      closing.clear();
      closing.swap(closingFiles);
      syncMutex.Unlock();
      SyncAndClose(closing);
      syncMutex.Lock();
      continue;
    }
    if (!quitAsked && !IdleDue() && !Due()) {
      if (!writtenFiles.empty()) {
        syncCond.WaitFor(&syncMutex, TimeLeft());
      } else if (!idleReported) {
        idleReported = true;
        syncMutex.Unlock();
        CallHook(0);
        syncMutex.Lock();
      } else {
        syncCond.Wait(&syncMutex);
      }
      continue;
    }
    if (writtenFiles.empty()) {
      if (quitAsked) break;
      idleAsked = false;
      continue;
    }
    TakeRound(&round);
    syncMutex.Unlock();
    SyncRound(round);
    idleReported = false;
    syncMutex.Lock();
  }
  threadRunning = false;
  syncMutex.Unlock();
  return nullptr;
}

}  // namespace

void NoteTraceFileWritten(FileHandle handle) {
  bool first;
  {
    MutexLock lock(&syncMutex);
    first = writtenFiles.empty();
    lastWrite = Clock::now();
    if (first) firstWrite = lastWrite;
    if (std::find(writtenFiles.begin(), writtenFiles.end(), handle) == writtenFiles.end()) {
      writtenFiles.push_back(handle);
    }
  }
  // The sync thread arms its clock for the round.
  if (first) syncCond.Signal();
}

void NoteTraceLinesWritten(unsigned lines) {
  bool due;
  {
    MutexLock lock(&syncMutex);
    const unsigned before = writtenLines;
    writtenLines += lines;
    due = before < limitLines && writtenLines >= limitLines && !writtenFiles.empty();
  }
  if (due) syncCond.Signal();
}

void SyncAndCloseTraceFile(FileHandle handle) {
  bool onThread;
  {
    MutexLock lock(&syncMutex);
    writtenFiles.erase(std::remove(writtenFiles.begin(), writtenFiles.end(), handle),
                       writtenFiles.end());
    onThread = threadRunning && !quitAsked;
    if (onThread) closingFiles.push_back(handle);
  }
  if (onThread) {
    syncCond.Signal();
  } else {
    SyncAndClose(std::vector<FileHandle>{handle});
  }
}

void SyncTraceFiles() {
  std::vector<FileHandle> round;
  {
    MutexLock lock(&syncMutex);
    TakeRound(&round);
  }
  SyncRound(round);
}

unsigned LinesSinceSync() {
  MutexLock lock(&syncMutex);
  return writtenLines;
}

bool TraceSyncDue() {
  MutexLock lock(&syncMutex);
  return Due();
}

void StartSyncThread() {
  if (syncStarted) return;
  {
    MutexLock lock(&syncMutex);
    idleAsked = quitAsked = false;
    threadRunning = true;
  }
  syncStarted = pthread_create(&syncThread, nullptr, SyncOnRequest, nullptr) == 0;
  if (!syncStarted) {
    MutexLock lock(&syncMutex);
    threadRunning = false;
  }
}

void StopSyncThread() {
  if (!syncStarted) return;
  {
    MutexLock lock(&syncMutex);
    quitAsked = true;
  }
  syncCond.SignalAll();
  pthread_join(syncThread, nullptr);
  syncStarted = false;
}

void RequestSyncRound() {
  bool onThread;
  {
    MutexLock lock(&syncMutex);
    if (writtenFiles.empty()) return;
    onThread = threadRunning;
    if (onThread) {
      if (idleAsked) return;
      idleAsked = true;
    }
  }
  if (onThread) {
    syncCond.Signal();
  } else {
    SyncTraceFiles();
  }
}

void SetTraceSyncHook(TraceSyncHook h, void* context) {
  hookContext.store(context);
  hook.store(h);
}

void SetTraceSyncLimits(unsigned lines, unsigned ms) {
  MutexLock lock(&syncMutex);
  limitLines = lines != 0 ? lines : TRACE_SYNC_LINES;
  limitTime = std::chrono::milliseconds(ms != 0 ? ms : TRACE_SYNC_MS);
}
