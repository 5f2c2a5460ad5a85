// The dispatcher's threads: the reader (queue_reader.h), which only moves
// elements from the server queue into the backlog, the dispatcher, which
// handles them one at a time, and the sync thread it starts (trace_sync.h).
#include "dispatcher.h"

#include <pthread.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "dispatch_loop.h"
#include "dispatch_request.h"
#include "process_end_notice.h"
#include "process_watch.h"
#include "queue.h"
#include "queue_reader.h"
#include "register_test.h"
#include "request_backlog.h"
#include "resource_module.h"
#include "session.h"
#include "thread_priority.h"
#include "tone.h"
#include "trace_output.h"
#include "trace_sync.h"
#include "vrn_protocol.h"
#include "vrn_resource_ids.h"
#include "window_iface.h"

namespace {

constexpr size_t MESSAGE_SIZE = 128;
constexpr int QUEUE_EXIT_CODE = 3;

void DefaultExitHook(int exitCode) {
  fflush(nullptr);
  _exit(exitCode);
}

// The dispatcher's state; one instance. Each member says who uses it and what
// guards it.
struct Dispatcher {
  // Set before StartDispatcher creates the threads (and by the window thread's
  // SetDispatcherExitHook); read by the dispatcher thread.
  std::atomic<DispatcherExitHook> exitHook{DefaultExitHook};
  EventSem* readySem = nullptr;

  // Created by the dispatcher thread; read by the reader thread only; closed
  // by JoinDispatcher once both threads have ended.
  QueueServer queue;
  std::atomic<bool> queueReady{false};  // the queue exists: QueueWakeup may be used
  // Set once by StopDispatcherForExit; read by both threads.
  std::atomic<bool> stopping{false};
  // A stop that loses nothing has begun (BeginPoliteStop): the intake is
  // closed, and the dispatcher ends once it has written what it took.
  std::atomic<bool> politeStop{false};
  std::atomic<PoliteStopHook> stopHook{nullptr};
  // Written by JoinDispatcher once both threads have ended: the trace
  // elements the closed intake still held.
  uint64_t unreadTraces = 0;
  // The regions the dispatcher reads, and what they held when it ended.
  HeldRegions held;
  // Between the reader and the session watcher (producers) and the
  // dispatcher (consumer); guarded by its own lock.
  RequestBacklog backlog;
  // The ends of registered processes, written to the queue by the process
  // watch's thread (process_end_notice.h).
  ProcessEndSender endSender;

  // WindowReadySem: reset until the main window exists.
  Mutex gateMutex;
  CondVar gateCond;
  bool windowReady GUARDED_BY(gateMutex) = false;

  // Threads still running, for a join with a time limit, and whether the
  // dispatcher thread is one of them.
  Mutex runningMutex;
  CondVar runningCond;
  int running GUARDED_BY(runningMutex) = 0;
  bool dispatching GUARDED_BY(runningMutex) = false;

  // The thread handles: StartDispatcher and JoinDispatcher (the window
  // thread); readerStarted is set by the dispatcher thread.
  pthread_t dispatcherThread{};
  pthread_t readerThread{};
  bool dispatcherStarted = false;
  std::atomic<bool> readerStarted{false};
};

Dispatcher dispatcher;

void ThreadStarted() {
  MutexLock lock(&dispatcher.runningMutex);
  ++dispatcher.running;
}

void ThreadEnded() {
  MutexLock lock(&dispatcher.runningMutex);
  --dispatcher.running;
  dispatcher.runningCond.SignalAll();
}

void DispatcherThreadEnded() {
  MutexLock lock(&dispatcher.runningMutex);
  --dispatcher.running;
  dispatcher.dispatching = false;
  dispatcher.runningCond.SignalAll();
}

void OnSessionEnded(void* context, uint32_t sessionId, uint32_t resultCode) {
  BacklogPushSessionEnded(static_cast<RequestBacklog*>(context), static_cast<uint16_t>(sessionId),
                          static_cast<uint16_t>(resultCode));
}

void* ReaderThread(void*) {
  pthread_setname_np(pthread_self(), "vrn-reader");
  RaiseThreadPriority();
  ReadQueueIntoBacklog(&dispatcher.queue, &dispatcher.backlog, dispatcher.stopping);
  ThreadEnded();
  return nullptr;
}

void PushReadFailure() {
  BacklogItem* item = BacklogAcquire(&dispatcher.backlog);
  item->kind = BACKLOG_READ_FAILED;
  BacklogPush(&dispatcher.backlog, item);
}

// The fatal-error box; the one time the dispatcher waits for the window.
void ShowReadFailure() {
  Alarm(ALARM_ERROR);
  char text[MESSAGE_SIZE];
  char title[MESSAGE_SIZE];
  LoadResString(CurrentResources(), IDS_QUEUE_READ_FAILED, text, sizeof text);
  LoadResString(CurrentResources(), IDS_FATAL_ERROR_TITLE, title, sizeof title);
  Window().messageBox(Window().context, text, title, MB_OK | MB_ERROR);
}

// The dispatcher's loop (dispatch_loop.h): the backlog's elements and the
// regions' records in the order of their calls, in batches, until a polite
// stop has written everything accepted (then it posts the quit), a read
// failure or the stop for exit. It never waits for a sync: before it sleeps
// it only asks for a round (trace_sync.h).
void DispatchBacklog(DispatchState& state) {
  const DispatchLoopHooks hooks{&dispatcher.stopping, ShowReadFailure, BeginPoliteStop,
                                &dispatcher.held};
  if (RunDispatchLoop(state, &dispatcher.backlog, hooks) == DispatchLoopEnd::Drained) {
    // The lines are in their files; the window ends the server as the exit
    // dialog's stop always did.
    Window().postQuit(Window().context);
  }
}

// Starts the reader; without one nothing can arrive, the same as a read that
// failed.
void StartReader() {
  ThreadStarted();
  if (dispatcher.stopping.load()) {
    ThreadEnded();  // stopped before the reader started: it is not needed
  } else if (pthread_create(&dispatcher.readerThread, nullptr, ReaderThread, nullptr) == 0) {
    dispatcher.readerStarted.store(true);
  } else {
    ThreadEnded();
    PushReadFailure();
  }
}

// WindowReadySem: true once the window exists, false when stopped first.
bool WaitForWindow() {
  MutexLock lock(&dispatcher.gateMutex);
  while (!dispatcher.windowReady && !dispatcher.stopping.load()) dispatcher.gateCond.Wait(&dispatcher.gateMutex);
  return !dispatcher.stopping.load();
}

void* DispatcherThread(void*) {
  pthread_setname_np(pthread_self(), "vrn-dispatcher");
  // Without its eventfd the loop looks at the backlog every few ms instead.
  BacklogOpenWakeup(&dispatcher.backlog);
  if (QueueCreate(VRN_QUEUE_NAME, &dispatcher.queue, VRN_REGION_VERSION) != QUEUE_OK) {
    Alarm(ALARM_ERROR);
    if (dispatcher.readySem) EventSemPost(dispatcher.readySem);
    DispatcherThreadEnded();
    dispatcher.exitHook.load()(QUEUE_EXIT_CODE);
    return nullptr;
  }
  dispatcher.queueReady.store(true);
  RaiseThreadPriority();
  SetSessionEndedCallback(OnSessionEnded, &dispatcher.backlog);
  dispatcher.endSender.stopping = &dispatcher.stopping;
  OpenProcessEndSender(&dispatcher.endSender);
  // Without the watch a process that ends unstopped keeps its entries, as
  // it always did: nothing else depends on it.
  StartProcessWatch(ServerProcessWatch(), SendProcessEnded, &dispatcher.endSender);
  StartReader();
  if (WaitForWindow()) {
    if (dispatcher.readySem) EventSemPost(dispatcher.readySem);
    // The requests go to the server's output; the mark starts from (0, 0).
    DispatchState state(ServerOutput());
    StartSyncThread(state.output->sync);
    DispatchBacklog(state);
    StopSyncThread(state.output->sync);
  }
  // Nothing more is handled: later pushes are dropped.
  BacklogStop(&dispatcher.backlog);
  DispatcherThreadEnded();
  return nullptr;
}

}  // namespace

void SetPoliteStopHook(PoliteStopHook hook) { dispatcher.stopHook.store(hook); }

bool BeginPoliteStop() {
  {
    // Only a dispatcher that reads can write what was accepted.
    MutexLock lock(&dispatcher.runningMutex);
    if (!dispatcher.dispatching || !dispatcher.queueReady.load()) return false;
  }
  {
    MutexLock lock(&dispatcher.gateMutex);
    if (!dispatcher.windowReady) return false;
  }
  if (dispatcher.politeStop.exchange(true)) return true;
  // From here no send succeeds; the reader takes what the socket holds and
  // then marks the end of it in the backlog.
  QueueCloseIntake(&dispatcher.queue);
  if (PoliteStopHook hook = dispatcher.stopHook.load()) hook();
  return true;
}

uint64_t UnwrittenAcceptedLines() {
  return dispatcher.backlog.unhandledTraces.load() + BacklogQueuedTraces(&dispatcher.backlog) +
         dispatcher.unreadTraces + HeldRegionsUnwritten(&dispatcher.held);
}

uint64_t UnwrittenLinesInRegions() {
  return BacklogRegionTraces(&dispatcher.backlog) + HeldRegionsUnwritten(&dispatcher.held);
}

void SetDispatcherExitHook(DispatcherExitHook hook) {
  dispatcher.exitHook.store(hook ? hook : DefaultExitHook);
}

bool StartDispatcher(EventSem* serverReadySem) {
  if (dispatcher.dispatcherStarted) return false;
  dispatcher.readySem = serverReadySem;
  dispatcher.stopping.store(false);
  dispatcher.politeStop.store(false);
  dispatcher.unreadTraces = 0;
  {
    MutexLock lock(&dispatcher.held.lock);
    dispatcher.held.leftAtEnd = 0;
  }
  dispatcher.queueReady.store(false);
  {
    MutexLock lock(&dispatcher.gateMutex);
    dispatcher.windowReady = false;
  }
  BacklogRestart(&dispatcher.backlog);
  {
    MutexLock lock(&dispatcher.runningMutex);
    dispatcher.running = 1;
    dispatcher.dispatching = true;
  }
  if (pthread_create(&dispatcher.dispatcherThread, nullptr, DispatcherThread, nullptr) != 0) {
    MutexLock lock(&dispatcher.runningMutex);
    dispatcher.running = 0;
    dispatcher.dispatching = false;
    return false;
  }
  dispatcher.dispatcherStarted = true;
  return true;
}

void PostWindowReady() {
  {
    MutexLock lock(&dispatcher.gateMutex);
    dispatcher.windowReady = true;
  }
  dispatcher.gateCond.SignalAll();
}

void StopDispatcherForExit() {
  if (!dispatcher.dispatcherStarted) return;
  dispatcher.stopping.store(true);
  {
    // Taken so that a dispatcher about to wait for the window sees the flag.
    MutexLock lock(&dispatcher.gateMutex);
  }
  dispatcher.gateCond.SignalAll();
  BacklogStop(&dispatcher.backlog);
  KillRunningCommand();
  if (dispatcher.queueReady.load()) QueueWakeup(&dispatcher.queue);
}

bool JoinDispatcher(int timeoutMs) {
  if (!dispatcher.dispatcherStarted) return true;
  bool ended;
  {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    MutexLock lock(&dispatcher.runningMutex);
    while (dispatcher.running > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      dispatcher.runningCond.WaitFor(&dispatcher.runningMutex, left);
    }
    ended = dispatcher.running <= 0;
  }
  // The watch writes to the queue: it ends before the queue goes.
  StopProcessWatch(ServerProcessWatch());
  if (!ended) {
    pthread_detach(dispatcher.dispatcherThread);
    if (dispatcher.readerStarted) pthread_detach(dispatcher.readerThread);
  } else {
    pthread_join(dispatcher.dispatcherThread, nullptr);
    if (dispatcher.readerStarted) pthread_join(dispatcher.readerThread, nullptr);
    // What a closed intake still held was accepted too.
    if (dispatcher.politeStop.load()) dispatcher.unreadTraces = QueueDiscardLeft(&dispatcher.queue, RQ_TRACE);
    SetSessionEndedCallback(nullptr, nullptr);
    CloseProcessEndSender(&dispatcher.endSender);
    QueueDestroy(&dispatcher.queue);
    BacklogClear(&dispatcher.backlog);
  }
  dispatcher.dispatcherStarted = false;
  dispatcher.readerStarted = false;
  return ended;
}

bool AwaitDispatcherEnd(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  MutexLock lock(&dispatcher.runningMutex);
  while (dispatcher.dispatching) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    dispatcher.runningCond.WaitFor(&dispatcher.runningMutex, left);
  }
  return true;
}

void StopDispatcher() {
  StopDispatcherForExit();
  JoinDispatcher(2000);
}

void SimulateQueueReadFailure() { PushReadFailure(); }

bool SendStopServer() {
  QueueClient client;
  if (QueueOpen(VRN_QUEUE_NAME, &client) != QUEUE_OK) return false;
  bool ok = QueueWrite(&client, RQ_STOP_SERVER, nullptr, 0) == QUEUE_OK;
  QueueClose(&client);
  return ok;
}
