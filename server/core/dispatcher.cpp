// The dispatcher's two threads: the reader, which only moves elements from
// the server queue into the backlog, and the dispatcher, which handles them.
#include "dispatcher.h"

#include <pthread.h>
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "dispatcher_internal.h"
#include "queue.h"
#include "request_backlog.h"
#include "resource_module.h"
#include "session.h"
#include "tone.h"
#include "trace_files.h"
#include "vrn_protocol.h"
#include "vrn_resource_ids.h"
#include "window_iface.h"

namespace {

constexpr size_t MESSAGE_SIZE = 128;
constexpr size_t BATCH = 64;
constexpr int QUEUE_EXIT_CODE = 3;

void DefaultExitHook(int exitCode) {
  fflush(nullptr);
  _exit(exitCode);
}

std::atomic<DispatcherExitHook> exitHook{DefaultExitHook};
std::atomic<bool> stopping{false};
std::atomic<bool> queueReady{false};  // the queue exists: QueueWakeup may be used

EventSem* readySem = nullptr;
QueueServer queue;
RequestBacklog backlog;

// WindowReadySem: an in-process event, reset until the main window exists.
std::mutex windowLock;
std::condition_variable windowCond;
bool windowReady = false;

pthread_t dispatcherThread;
pthread_t readerThread;
bool dispatcherStarted = false;
std::atomic<bool> readerStarted{false};

// Threads still running, for a join with a time limit.
std::mutex runningLock;
std::condition_variable runningCond;
int running = 0;

void ThreadEnded() {
  std::lock_guard<std::mutex> guard(runningLock);
  --running;
  runningCond.notify_all();
}

// Foreground-server priority: asked for once, ignored when not allowed.
void RaisePriority() {
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -5) != 0) { /* not allowed */ }
}

void OnSessionEnded(void* context, uint32_t sessionId, uint32_t resultCode) {
  BacklogPushSessionEnded(static_cast<RequestBacklog*>(context), static_cast<uint16_t>(sessionId),
                          static_cast<uint16_t>(resultCode));
}

void* ReaderMain(void*) {
  RaisePriority();
  const uid_t self = geteuid();
  for (;;) {
    BacklogItem* item = BacklogAcquire(&backlog);
    int rc = QueueRead(&queue, &item->element);
    if (rc == QUEUE_STOPPED || stopping.load()) {
      BacklogRelease(&backlog, &item, 1);
      break;
    }
    if (rc != QUEUE_OK) {
      item->kind = BACKLOG_READ_FAILED;
      BacklogPush(&backlog, item);
      break;
    }
    // Code 0 comes only from the session watcher, never from a client; the
    // queue already drops other users, this is a second look.
    if (item->element.malformed || item->element.code == RQ_SESSION_ENDED ||
        item->element.uid != self) {
      BacklogRelease(&backlog, &item, 1);
      continue;
    }
    if (!BacklogPush(&backlog, item)) {
      // The dispatcher has ended (RQ_STOP_SERVER): keep taking elements off
      // the queue so that no client waits, until the process ends.
      if (stopping.load()) break;
    }
  }
  ThreadEnded();
  return nullptr;
}

// Syncs under load run on a thread of their own, so that the dispatcher goes
// on writing while the disk catches up. A sync that falls due while the last
// one still runs waits for it, so the unsynced lines stay bounded.
std::mutex syncLock;
std::condition_variable syncCond;
bool syncWanted = false;
bool syncRunning = false;
bool syncQuit = false;
pthread_t syncThread;
std::atomic<bool> syncStarted{false};

void* SyncMain(void*) {
  std::unique_lock<std::mutex> guard(syncLock);
  for (;;) {
    syncCond.wait(guard, [] { return syncWanted || syncQuit; });
    if (syncQuit) return nullptr;
    syncWanted = false;
    syncRunning = true;
    guard.unlock();
    SyncTraceFiles();
    guard.lock();
    syncRunning = false;
    syncCond.notify_all();
  }
}

void WaitSyncIdle(std::unique_lock<std::mutex>& guard) {
  syncCond.wait(guard, [] { return !syncWanted && !syncRunning; });
}

// Starts a sync in the background (waiting only for one still running).
void SyncSoon() {
  if (!syncStarted) {
    SyncTraceFiles();
    return;
  }
  std::unique_lock<std::mutex> guard(syncLock);
  WaitSyncIdle(guard);
  syncWanted = true;
  syncCond.notify_all();
}

}  // namespace

void SyncWrittenLines() {
  if (syncStarted) {
    std::unique_lock<std::mutex> guard(syncLock);
    WaitSyncIdle(guard);
  }
  SyncTraceFiles();
}

namespace {

void StartSyncThread() {
  {
    std::lock_guard<std::mutex> guard(syncLock);
    syncWanted = syncRunning = syncQuit = false;
  }
  syncStarted.store(pthread_create(&syncThread, nullptr, SyncMain, nullptr) == 0);
}

void StopSyncThread() {
  if (!syncStarted) return;
  {
    std::unique_lock<std::mutex> guard(syncLock);
    WaitSyncIdle(guard);
    syncQuit = true;
  }
  syncCond.notify_all();
  pthread_join(syncThread, nullptr);
  syncStarted.store(false);
}

void ReadFailure() {
  Alarm(ALARM_ERROR);
  char text[MESSAGE_SIZE];
  char title[MESSAGE_SIZE];
  LoadResString(CurrentResources(), IDS_QUEUE_READ_FAILED, text, sizeof text);
  LoadResString(CurrentResources(), IDS_FATAL_ERROR_TITLE, title, sizeof title);
  Window().messageBox(Window().context, text, title, MB_OK | MB_ERROR);
}

void ReadLoop() {
  BacklogItem* batch[BATCH];
  for (;;) {
    size_t n = BacklogTake(&backlog, batch, BATCH, false);
    if (n == 0) {
      SyncWrittenLines();
      n = BacklogTake(&backlog, batch, BATCH, true);
      if (n == 0) return;  // stopping
    }
    for (size_t i = 0; i < n; ++i) {
      BacklogItem* item = batch[i];
      bool end = false;
      if (item->kind == BACKLOG_READ_FAILED) {
        SyncWrittenLines();
        ReadFailure();
        end = true;
      } else {
        QueueElement& e = item->element;
        end = DispatchElement(e.code, static_cast<uint32_t>(e.pid), e.data, e.length, e.truncated);
        if (TraceSyncDue()) SyncSoon();
      }
      if (end || stopping.load()) {
        SyncWrittenLines();
        BacklogRelease(&backlog, batch, n);
        return;
      }
    }
    BacklogRelease(&backlog, batch, n);
  }
}

void* DispatcherMain(void*) {
  if (QueueCreate(VRN_QUEUE_NAME, &queue) != QUEUE_OK) {
    Alarm(ALARM_ERROR);
    if (readySem) EventSemPost(readySem);
    ThreadEnded();
    exitHook.load()(QUEUE_EXIT_CODE);
    return nullptr;
  }
  queueReady.store(true);
  RaisePriority();
  SetSessionEndedCallback(OnSessionEnded, &backlog);
  {
    std::lock_guard<std::mutex> guard(runningLock);
    ++running;
  }
  if (stopping.load()) {
    // Stopped before the reader started: it is not needed any more.
    ThreadEnded();
  } else if (pthread_create(&readerThread, nullptr, ReaderMain, nullptr) == 0) {
    readerStarted.store(true);
  } else {
    ThreadEnded();
    // Without a reader nothing can arrive: the same as a read that failed.
    BacklogItem* item = BacklogAcquire(&backlog);
    item->kind = BACKLOG_READ_FAILED;
    BacklogPush(&backlog, item);
  }
  {
    std::unique_lock<std::mutex> guard(windowLock);
    windowCond.wait(guard, [] { return windowReady || stopping.load(); });
  }
  if (!stopping.load()) {
    if (readySem) EventSemPost(readySem);
    StartSyncThread();
    ReadLoop();
    StopSyncThread();
  }
  // Nothing more is handled: later pushes are dropped.
  BacklogStop(&backlog);
  ThreadEnded();
  return nullptr;
}

}  // namespace

void SetDispatcherExitHook(DispatcherExitHook hook) {
  exitHook.store(hook ? hook : DefaultExitHook);
}

bool StartDispatcher(EventSem* serverReadySem) {
  if (dispatcherStarted) return false;
  readySem = serverReadySem;
  stopping.store(false);
  queueReady.store(false);
  {
    std::lock_guard<std::mutex> guard(windowLock);
    windowReady = false;
  }
  {
    std::lock_guard<std::mutex> guard(backlog.lock);
    backlog.stopping = false;
  }
  ResetDispatchState();
  {
    std::lock_guard<std::mutex> guard(runningLock);
    running = 1;
  }
  if (pthread_create(&dispatcherThread, nullptr, DispatcherMain, nullptr) != 0) {
    std::lock_guard<std::mutex> guard(runningLock);
    running = 0;
    return false;
  }
  dispatcherStarted = true;
  return true;
}

void PostWindowReady() {
  {
    std::lock_guard<std::mutex> guard(windowLock);
    windowReady = true;
  }
  windowCond.notify_all();
}

void StopDispatcherForExit() {
  if (!dispatcherStarted) return;
  stopping.store(true);
  {
    // Taken so that a dispatcher about to wait for the window sees the flag.
    std::lock_guard<std::mutex> guard(windowLock);
  }
  windowCond.notify_all();
  BacklogStop(&backlog);
  KillRunningCommand();
  if (queueReady.load()) QueueWakeup(&queue);
}

bool JoinDispatcher(int timeoutMs) {
  if (!dispatcherStarted) return true;
  bool ended;
  {
    std::unique_lock<std::mutex> guard(runningLock);
    ended = runningCond.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                 [] { return running <= 0; });
  }
  if (!ended) {
    pthread_detach(dispatcherThread);
    if (readerStarted) pthread_detach(readerThread);
  } else {
    pthread_join(dispatcherThread, nullptr);
    if (readerStarted) pthread_join(readerThread, nullptr);
    SetSessionEndedCallback(nullptr, nullptr);
    QueueDestroy(&queue);
    BacklogClear(&backlog);
  }
  dispatcherStarted = false;
  readerStarted = false;
  return ended;
}

void StopDispatcher() {
  StopDispatcherForExit();
  JoinDispatcher(2000);
}

void SimulateQueueReadFailure() {
  BacklogItem* item = BacklogAcquire(&backlog);
  item->kind = BACKLOG_READ_FAILED;
  BacklogPush(&backlog, item);
}

bool SendStopServer() {
  QueueClient client;
  if (QueueOpen(VRN_QUEUE_NAME, &client) != QUEUE_OK) return false;
  bool ok = QueueWrite(&client, RQ_STOP_SERVER, nullptr, 0) == QUEUE_OK;
  QueueClose(&client);
  return ok;
}
