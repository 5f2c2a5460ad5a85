#include "recording_window.h"

#include <chrono>

#include "global_trace.h"
#include "registration.h"

namespace {

RecordingWindow* Self(void* context) { return static_cast<RecordingWindow*>(context); }

void Record(void* context, std::string event) {
  RecordingWindow* w = Self(context);
  std::lock_guard<std::mutex> guard(w->lock);
  w->events.push_back(std::move(event));
  w->cond.notify_all();
}

void Take(void* context, const LineRecord* lines, size_t count) {
  RecordingWindow* w = Self(context);
  std::lock_guard<std::mutex> guard(w->lock);
  for (size_t i = 0; i < count; ++i) {
    w->records.push_back(KeepLine(lines[i]));
    if (!lines[i].monitored) continue;
    w->events.push_back("line:" + std::string(lines[i].bytes, lines[i].length));
  }
  w->cond.notify_all();
}

}  // namespace

TestOutput::~TestOutput() {
  FreeRegistry(out);
  CloseGlobalTrace(out);
}

RecordingWindow::RecordingWindow(TraceOutput& out) : output(out) {
  iface.context = this;
  iface.postRefreshThreads = [](void* c) { Record(c, "threads"); };
  iface.postRefreshSessions = [](void* c) { Record(c, "sessions"); };
  iface.postSessionEnded = [](void* c, std::string text, unsigned long code) {
    Record(c, "ended:" + text + ":" + std::to_string(code));
  };
  iface.postOverflowNotice = [](void* c, unsigned id) { Record(c, "overflow:" + std::to_string(id)); };
  iface.postGlobalTraceChanged = [](void* c) { Record(c, "global"); };
  iface.postDropCounts = [](void* c) { Record(c, "drops"); };
  iface.postQuit = [](void* c) { Record(c, "quit"); };
  iface.messageBox = [](void* c, const char* text, const char* title, unsigned style) {
    int answer;
    {
      std::lock_guard<std::mutex> guard(Self(c)->lock);
      Self(c)->lastBoxStyle = style;
      answer = Self(c)->boxAnswer;
    }
    Record(c, std::string("box:") + title + "|" + text);
    return answer;
  };
  SetWindowInterface(&iface);
  AddLineConsumer(output, LineConsumer{this, Take});
}

RecordingWindow::~RecordingWindow() {
  RemoveLineConsumer(output, LineConsumer{this, Take});
  SetWindowInterface(nullptr);
}

void RecordingWindow::Clear() {
  std::lock_guard<std::mutex> guard(lock);
  events.clear();
  records.clear();
}

std::vector<std::string> RecordingWindow::Events() {
  std::lock_guard<std::mutex> guard(lock);
  return events;
}

std::vector<KeptLine> RecordingWindow::Records() {
  std::lock_guard<std::mutex> guard(lock);
  return records;
}

bool RecordingWindow::WaitFor(const std::string& event, int seconds) {
  return WaitUntil(
      [&](const std::vector<std::string>& all) {
        for (const std::string& e : all) {
          if (e == event) return true;
        }
        return false;
      },
      seconds);
}

bool RecordingWindow::WaitUntil(const std::function<bool(const std::vector<std::string>&)>& done,
                                int seconds) {
  std::unique_lock<std::mutex> guard(lock);
  return cond.wait_for(guard, std::chrono::seconds(seconds), [&] { return done(events); });
}

std::vector<std::string> RecordingWindow::With(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& e : Events()) {
    if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
  }
  return out;
}
