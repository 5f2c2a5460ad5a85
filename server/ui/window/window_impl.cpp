#include "window_impl.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>

#include "main_window.h"
#include "message_box.h"
#include "mutex.h"
#include "trace_output.h"
#include "trace_view.h"
#include "ui_events.h"
#include "window_iface.h"

namespace {

// The calls that core threads wait for on the window thread, and the
// shutdown that lets them go.
Mutex boxMutex;
CondVar boxDone;          // a call was done, or shutdown began
CondVar callerWaiting;    // a caller began to wait (tests)
bool shuttingDown GUARDED_BY(boxMutex) = false;
int waitingCallers GUARDED_BY(boxMutex) = 0;

// One piece of work that a core thread hands to the window thread and waits for.
struct WindowCall {
  std::function<void()> work;  // set before the call is handed over
  bool done GUARDED_BY(boxMutex) = false;
  bool abandoned GUARDED_BY(boxMutex) = false;  // the caller stopped waiting: never run it
};

// Guards `window` against a post in flight while the window goes away.
Mutex windowMutex;
MainWindow* window GUARDED_BY(windowMutex) = nullptr;

void Post(unsigned message, unsigned long p1, unsigned long p2 = 0, std::string text = {})
    LOCKS_EXCLUDED(windowMutex) {
  MutexLock lock(&windowMutex);
  if (window) QCoreApplication::postEvent(window, new VrnEvent(message, p1, p2, std::move(text)));
}

// The view is one of the trace output's consumers: it reads the lines from
// the kept history, which has them by now (it is fed first), and needs only
// to be woken.
void ViewLines(void*, const LineRecord*, size_t count) LOCKS_EXCLUDED(windowMutex) {
  MutexLock lock(&windowMutex);
  if (window && count > 0) window->View()->Notify();
}
const LineConsumer kViewConsumer = {nullptr, ViewLines};
bool viewConsuming = false;  // the window thread only
void PostRefreshThreads(void*) { Post(UM_REFRESH_THREADS, 0); }
void PostRefreshSessions(void*) { Post(UM_REFRESH_SESSIONS, 0); }
void PostSessionEnded(void*, std::string text, unsigned long code) {
  Post(UM_SESSION_ENDED, 0, code, std::move(text));
}
void PostOverflow(void*, unsigned stringId) { Post(UM_OVERFLOW_NOTICE, stringId); }
void PostGlobalTraceChanged(void*) { Post(UM_GLOBAL_TRACE_CHANGED, 0); }
void PostDropCounts(void*) { Post(UM_DROP_COUNTS, 0); }
void PostQuit(void*) { RequestExit(0); }

bool OnWindowThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

// Runs `work` on the window thread and waits for it. False when shutdown has
// begun before it ran (it then never runs).
bool RunOnWindowThread(std::function<void()> work) LOCKS_EXCLUDED(boxMutex) {
  auto call = std::make_shared<WindowCall>();
  call->work = std::move(work);
  {
    MutexLock lock(&boxMutex);
    if (shuttingDown) return false;
  }
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [call] {
        {
          MutexLock lock(&boxMutex);
          if (shuttingDown || call->abandoned) return;
        }
        call->work();
        MutexLock lock(&boxMutex);
        call->done = true;
        boxDone.SignalAll();
      },
      Qt::QueuedConnection);
  MutexLock lock(&boxMutex);
  ++waitingCallers;
  callerWaiting.SignalAll();
  while (!call->done && !shuttingDown) boxDone.Wait(&boxMutex);
  --waitingCallers;
  if (!call->done) call->abandoned = true;  // its work refers to this caller's frame
  return call->done;
}

int MessageBoxAnyThread(void*, const char* text, const char* title, unsigned style) {
  const std::string textCopy = text ? text : "";
  const std::string titleCopy = title ? title : "";
  if (OnWindowThread()) return ShowMessageBox(MainFrame(), textCopy, titleCopy, style);
  int result = MBID_ERROR;
  if (!RunOnWindowThread([&] { result = ShowMessageBox(MainFrame(), textCopy, titleCopy, style); }))
    return HeadlessAnswer(style);
  return result;
}

const WindowInterface kInterface = {nullptr,          PostRefreshThreads, PostRefreshSessions,
                                    PostSessionEnded, PostOverflow,       PostGlobalTraceChanged,
                                    PostDropCounts,   PostQuit,           MessageBoxAnyThread};

}  // namespace

void InstallWindowInterface(MainWindow* w) {
  {
    MutexLock lock(&windowMutex);
    window = w;
  }
  {
    MutexLock lock(&boxMutex);
    shuttingDown = false;
  }
  SetWindowInterface(&kInterface);
  if (!viewConsuming) AddLineConsumer(ServerOutput(), kViewConsumer);
  viewConsuming = true;
}

void UninstallWindowInterface() {
  SetWindowInterface(nullptr);
  if (viewConsuming) RemoveLineConsumer(ServerOutput(), kViewConsumer);
  viewConsuming = false;
  {
    MutexLock lock(&windowMutex);
    window = nullptr;
  }
  MutexLock lock(&boxMutex);
  shuttingDown = true;
  boxDone.SignalAll();
}

bool WaitForWindowCallers(int count, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  MutexLock lock(&boxMutex);
  while (waitingCallers < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    callerWaiting.WaitFor(&boxMutex, left);
  }
  return true;
}

void RequestExit(int code) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(app, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}
