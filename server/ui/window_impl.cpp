#include "window_impl.h"

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "main_window.h"
#include "message_box.h"
#include "trace_view.h"
#include "ui_events.h"
#include "window_iface.h"

namespace {

struct BoxRequest {
  std::string text;
  std::string title;
  unsigned style = 0;
  int result = MBID_ERROR;
  bool done = false;
};

std::mutex boxMutex;
std::condition_variable boxDone;
// Guarded by `boxMutex`, as are the `done` and `abandoned` flags of each WindowCall.
bool shuttingDown = false;

// Guards `window` against a post in flight while the window goes away.
std::mutex windowMutex;
MainWindow* window = nullptr;

void Post(unsigned message, unsigned long p1, unsigned long p2 = 0, std::string text = {}) {
  std::lock_guard<std::mutex> lock(windowMutex);
  // Qt's event queue owns the event from here on and deletes it after delivery.
  if (window) QCoreApplication::postEvent(window, new VrnEvent(message, p1, p2, std::move(text)));
}

void PostLine(void*, std::string line) {
  std::lock_guard<std::mutex> lock(windowMutex);
  if (window) window->View()->Enqueue(line);
}
void PostRefreshThreads(void*) { Post(UM_REFRESH_THREADS, 0); }
void PostRefreshSessions(void*) { Post(UM_REFRESH_SESSIONS, 0); }
void PostSessionEnded(void*, std::string text, unsigned long code) {
  Post(UM_SESSION_ENDED, 0, code, std::move(text));
}
void PostOverflow(void*, unsigned stringId) { Post(UM_OVERFLOW_NOTICE, stringId); }
void PostCommand(void*, unsigned command) { Post(WM_COMMAND_MSG, command); }
void PostQuit(void*) { RequestExit(0); }

int MessageBoxAnyThread(void*, const char* text, const char* title, unsigned style) {
  const std::string textCopy = text ? text : "";
  const std::string titleCopy = title ? title : "";
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread())
    return ShowMessageBox(MainFrame(), textCopy, titleCopy, style);
  auto request = std::make_shared<BoxRequest>();
  request->text = textCopy;
  request->title = titleCopy;
  request->style = style;
  {
    std::lock_guard<std::mutex> lock(boxMutex);
    if (shuttingDown) return HeadlessAnswer(style);
  }
  QMetaObject::invokeMethod(
      app,
      [request] {
        {
          std::lock_guard<std::mutex> lock(boxMutex);
          if (shuttingDown || request->done) return;
        }
        const int result = ShowMessageBox(MainFrame(), request->text, request->title, request->style);
        std::lock_guard<std::mutex> lock(boxMutex);
        request->result = result;
        request->done = true;
        boxDone.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(boxMutex);
  boxDone.wait(lock, [&] { return request->done || shuttingDown; });
  return request->done ? request->result : HeadlessAnswer(style);
}

const WindowInterface kInterface = {nullptr,          PostLine,     PostRefreshThreads,
                                    PostRefreshSessions, PostSessionEnded, PostOverflow,
                                    PostCommand,      PostQuit,     MessageBoxAnyThread};

}  // namespace

void InstallWindowInterface(MainWindow* w) {
  {
    std::lock_guard<std::mutex> lock(windowMutex);
    window = w;
  }
  {
    std::lock_guard<std::mutex> lock(boxMutex);
    shuttingDown = false;
  }
  SetWindowInterface(&kInterface);
}

void UninstallWindowInterface() {
  // Detached before the pointer is cleared; a post already under way can still arrive after that
  // and then finds a null window.
  SetWindowInterface(nullptr);
  {
    std::lock_guard<std::mutex> lock(windowMutex);
    window = nullptr;
  }
  std::lock_guard<std::mutex> lock(boxMutex);
  shuttingDown = true;
  boxDone.notify_all();
}

void RequestExit(int code) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  // Queued, so that the exit runs on the application's thread inside its loop;
  // QCoreApplication::exit has no effect before the loop has started.
  QMetaObject::invokeMethod(app, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}
