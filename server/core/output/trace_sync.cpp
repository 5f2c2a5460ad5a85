#include "trace_sync.h"

#include <algorithm>

TraceSync& ServerSync() {
  static TraceSync sync;
  return sync;
}

namespace {

using Clock = TraceSync::Clock;

constexpr std::chrono::milliseconds IDLE_TIME{TRACE_SYNC_IDLE_MS};

void CallHook(TraceSync& s, FileHandle handle) LOCKS_EXCLUDED(s.syncMutex) {
  TraceSyncHook hook;
  void* context;
  {
    MutexLock lock(&s.syncMutex);
    hook = s.hook;
    context = s.hookContext;
  }
  if (hook) hook(context, handle);
}

bool Due(TraceSync& s) EXCLUSIVE_LOCKS_REQUIRED(s.syncMutex) {
  return !s.writtenFiles.empty() &&
         (s.writtenLines >= s.limitLines || Clock::now() - s.firstWrite >= s.limitTime);
}

// The dispatcher asked, and nothing has been written for IDLE_TIME.
bool IdleDue(TraceSync& s) EXCLUSIVE_LOCKS_REQUIRED(s.syncMutex) {
  return s.idleAsked && Clock::now() - s.lastWrite >= IDLE_TIME;
}

// When the next round is due by the clock (or by idleness), from now.
std::chrono::milliseconds TimeLeft(TraceSync& s) EXCLUSIVE_LOCKS_REQUIRED(s.syncMutex) {
  Clock::time_point due = s.firstWrite + s.limitTime;
  if (s.idleAsked) due = std::min(due, s.lastWrite + IDLE_TIME);
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
  return std::max(left, std::chrono::milliseconds(1));
}

// Moves the files of the round into `round` (emptied first) and starts
// counting the next one.
void TakeRound(TraceSync& s, std::vector<FileHandle>* round) EXCLUSIVE_LOCKS_REQUIRED(s.syncMutex) {
  round->clear();
  round->swap(s.writtenFiles);
  s.writtenLines = 0;
  s.idleAsked = false;
}

void SyncRound(TraceSync& s, const std::vector<FileHandle>& round) LOCKS_EXCLUDED(s.syncMutex) {
  for (FileHandle handle : round) {
    FileSync(handle);
    CallHook(s, handle);
  }
}

void SyncAndClose(TraceSync& s, const std::vector<FileHandle>& closing)
    LOCKS_EXCLUDED(s.syncMutex) {
  SyncRound(s, closing);
  for (FileHandle handle : closing) FileClose(handle);
}

// The sync thread's loop: a round whenever one is due, asked for or the last.
void* SyncOnRequest(void* context) {
  pthread_setname_np(pthread_self(), "vrn-sync");
  TraceSync& s = *static_cast<TraceSync*>(context);
  std::vector<FileHandle> round;
  std::vector<FileHandle> closing;
  bool idleReported = false;
  s.syncMutex.Lock();
  for (;;) {
    if (!s.closingFiles.empty()) {
      closing.clear();
      closing.swap(s.closingFiles);
      s.syncMutex.Unlock();
      SyncAndClose(s, closing);
      s.syncMutex.Lock();
      continue;
    }
    if (!s.quitAsked && !IdleDue(s) && !Due(s)) {
      if (!s.writtenFiles.empty()) {
        s.syncCond.WaitFor(&s.syncMutex, TimeLeft(s));
      } else if (!idleReported) {
        idleReported = true;
        s.syncMutex.Unlock();
        CallHook(s, 0);
        s.syncMutex.Lock();
      } else {
        s.syncCond.Wait(&s.syncMutex);
      }
      continue;
    }
    if (s.writtenFiles.empty()) {
      if (s.quitAsked) break;
      s.idleAsked = false;
      continue;
    }
    TakeRound(s, &round);
    s.syncMutex.Unlock();
    SyncRound(s, round);
    idleReported = false;
    s.syncMutex.Lock();
  }
  s.threadRunning = false;
  s.syncMutex.Unlock();
  return nullptr;
}

}  // namespace

void NoteTraceFileWritten(TraceSync& s, FileHandle handle) {
  bool first;
  {
    MutexLock lock(&s.syncMutex);
    first = s.writtenFiles.empty();
    s.lastWrite = Clock::now();
    if (first) s.firstWrite = s.lastWrite;
    if (std::find(s.writtenFiles.begin(), s.writtenFiles.end(), handle) == s.writtenFiles.end()) {
      s.writtenFiles.push_back(handle);
    }
  }
  // The sync thread arms its clock for the round.
  if (first) s.syncCond.Signal();
}

void NoteTraceLinesWritten(TraceSync& s, unsigned lines) {
  bool due;
  {
    MutexLock lock(&s.syncMutex);
    const unsigned before = s.writtenLines;
    s.writtenLines += lines;
    due = before < s.limitLines && s.writtenLines >= s.limitLines && !s.writtenFiles.empty();
  }
  if (due) s.syncCond.Signal();
}

void SyncAndCloseTraceFile(TraceSync& s, FileHandle handle) {
  bool onThread;
  {
    MutexLock lock(&s.syncMutex);
    s.writtenFiles.erase(std::remove(s.writtenFiles.begin(), s.writtenFiles.end(), handle),
                         s.writtenFiles.end());
    onThread = s.threadRunning && !s.quitAsked;
    if (onThread) s.closingFiles.push_back(handle);
  }
  if (onThread) {
    s.syncCond.Signal();
  } else {
    SyncAndClose(s, std::vector<FileHandle>{handle});
  }
}

void SyncTraceFiles(TraceSync& s) {
  std::vector<FileHandle> round;
  {
    MutexLock lock(&s.syncMutex);
    TakeRound(s, &round);
  }
  SyncRound(s, round);
}

unsigned LinesSinceSync(TraceSync& s) {
  MutexLock lock(&s.syncMutex);
  return s.writtenLines;
}

bool TraceSyncDue(TraceSync& s) {
  MutexLock lock(&s.syncMutex);
  return Due(s);
}

void StartSyncThread(TraceSync& s) {
  if (s.started) return;
  {
    MutexLock lock(&s.syncMutex);
    s.idleAsked = s.quitAsked = false;
    s.threadRunning = true;
  }
  s.started = pthread_create(&s.thread, nullptr, SyncOnRequest, &s) == 0;
  if (!s.started) {
    MutexLock lock(&s.syncMutex);
    s.threadRunning = false;
  }
}

void StopSyncThread(TraceSync& s) {
  if (!s.started) return;
  {
    MutexLock lock(&s.syncMutex);
    s.quitAsked = true;
  }
  s.syncCond.SignalAll();
  pthread_join(s.thread, nullptr);
  s.started = false;
}

void RequestSyncRound(TraceSync& s) {
  bool onThread;
  {
    MutexLock lock(&s.syncMutex);
    if (s.writtenFiles.empty()) return;
    onThread = s.threadRunning;
    if (onThread) {
      if (s.idleAsked) return;
      s.idleAsked = true;
    }
  }
  if (onThread) {
    s.syncCond.Signal();
  } else {
    SyncTraceFiles(s);
  }
}

void SetTraceSyncHook(TraceSync& s, TraceSyncHook hook, void* context) {
  MutexLock lock(&s.syncMutex);
  s.hook = hook;
  s.hookContext = context;
}

void SetTraceSyncLimits(TraceSync& s, unsigned lines, unsigned ms) {
  MutexLock lock(&s.syncMutex);
  s.limitLines = lines != 0 ? lines : TRACE_SYNC_LINES;
  s.limitTime = std::chrono::milliseconds(ms != 0 ? ms : TRACE_SYNC_MS);
}
