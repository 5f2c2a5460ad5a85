#include "core_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "queue.h"
#include "language.h"
#include "resource_module.h"
#include "vrn_protocol.h"

extern char** environ;

namespace {

RecordingWindow* Self(void* context) { return static_cast<RecordingWindow*>(context); }

void Record(void* context, std::string event) {
  RecordingWindow* w = Self(context);
  std::lock_guard<std::mutex> guard(w->lock);
  w->events.push_back(std::move(event));
  w->cond.notify_all();
}

}  // namespace

RecordingWindow::RecordingWindow() {
  iface.context = this;
  iface.postLine = [](void* c, std::string line) { Record(c, "line:" + line); };
  iface.postRefreshThreads = [](void* c) { Record(c, "threads"); };
  iface.postRefreshSessions = [](void* c) { Record(c, "sessions"); };
  iface.postSessionEnded = [](void* c, std::string text, unsigned long code) {
    Record(c, "ended:" + text + ":" + std::to_string(code));
  };
  iface.postOverflowNotice = [](void* c, unsigned id) { Record(c, "overflow:" + std::to_string(id)); };
  iface.postGlobalTraceChanged = [](void* c) { Record(c, "global"); };
  iface.postQuit = [](void* c) { Record(c, "quit"); };
  iface.messageBox = [](void* c, const char* text, const char* title, unsigned) {
    Record(c, std::string("box:") + title + "|" + text);
    return static_cast<int>(MBID_OK);
  };
  SetWindowInterface(&iface);
}

RecordingWindow::~RecordingWindow() { SetWindowInterface(nullptr); }

void RecordingWindow::Clear() {
  std::lock_guard<std::mutex> guard(lock);
  events.clear();
}

std::vector<std::string> RecordingWindow::Events() {
  std::lock_guard<std::mutex> guard(lock);
  return events;
}

bool RecordingWindow::WaitFor(const std::string& event, int seconds) {
  std::unique_lock<std::mutex> guard(lock);
  return cond.wait_for(guard, std::chrono::seconds(seconds), [&] {
    for (const std::string& e : events) {
      if (e == event) return true;
    }
    return false;
  });
}

std::vector<std::string> RecordingWindow::With(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& e : Events()) {
    if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
  }
  return out;
}

std::string Home() {
  const char* home = getenv("VRN_SERV");
  std::string h = home ? home : "/tmp/";
  if (h.empty() || h.back() != '/') h += '/';
  return h;
}

std::string HomeFile(const std::string& name) { return Home() + name; }

ServerSettings TestSettings() {
  ServerSettings s = InitialSettings();
  strcpy(s.version, "2.1");
  strcpy(s.format, "$N ($P:$T) [$I] > $M");
  strcpy(s.dateFormat, "YY.MM.DD");
  strcpy(s.timeFormat, "hh.mm.ss.tt");
  snprintf(s.header, sizeof s.header, "%sno-header.hdr", Home().c_str());
  snprintf(s.footer, sizeof s.footer, "%sno-footer.ftr", Home().c_str());
  snprintf(s.traceName, sizeof s.traceName, "%svrn_trc.trc", Home().c_str());
  s.fileMode = 0;
  s.traceProcess = 1;
  s.traceProcTid1 = 0;
  s.traceDump = 1;
  s.traceUnknown = 1;
  s.traceAppend = 0;
  s.traceWatch = 1;
  s.traceMarkChange = 0;
  s.language = 'E';
  snprintf(s.homeDirectory, sizeof s.homeDirectory, "%s", Home().c_str());
  return s;
}

void Apply(const std::function<void(ServerSettings&)>& change) {
  ServerSettings s = *CurrentSettings();
  change(s);
  ReplaceSettings(s);
}

std::string Text(unsigned id) { return ResString(CurrentResources(), id); }

std::string ClientPath() {
  const char* dir = getenv("VRN_TEST_BIN_DIR");
  return std::string(dir ? dir : ".") + "/core_client";
}

ClientRun StartClient(const std::vector<std::string>& args, int* stdoutFd) {
  ClientRun run;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return run;
  std::string path = ClientPath();
  std::vector<char*> argv;
  argv.push_back(&path[0]);
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  int rc = posix_spawn(&run.pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    run.pid = 0;
    *stdoutFd = -1;
    return run;
  }
  *stdoutFd = fds[0];
  return run;
}

void FinishClient(ClientRun* run, int stdoutFd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while (stdoutFd >= 0 && (n = read(stdoutFd, buffer, sizeof buffer)) > 0) {
    out.append(buffer, static_cast<size_t>(n));
  }
  if (stdoutFd >= 0) close(stdoutFd);
  int status = 0;
  if (run->pid > 0 && waitpid(run->pid, &status, 0) == run->pid && WIFEXITED(status)) {
    run->status = WEXITSTATUS(status);
  }
  std::istringstream lines(out);
  std::string word;
  int number;
  unsigned tid;
  while (lines >> word >> number >> tid) {
    if (word == "thread") run->tids[number] = tid;
  }
}

ClientRun RunClient(const std::vector<std::string>& args) {
  int fd = -1;
  ClientRun run = StartClient(args, &fd);
  FinishClient(&run, fd);
  return run;
}

bool SendFromTest(uint32_t code, const std::string& text) {
  QueueClient client;
  if (QueueOpen(VRN_QUEUE_NAME, &client) != QUEUE_OK) return false;
  TraceRequest request;
  memset(&request, 0, sizeof request);
  request.tid = static_cast<uint32_t>(gettid());
  strncpy(request.text, text.c_str(), VRN_TEXT_MAX);
  bool ok = QueueWrite(&client, code, &request, sizeof request) == QUEUE_OK;
  QueueClose(&client);
  return ok;
}

bool Drain(RecordingWindow& w, const std::string& marker) {
  static int counter = 0;
  std::string text = marker + "-" + std::to_string(++counter);
  if (!SendFromTest(RQ_TRACE, text)) return false;
  std::unique_lock<std::mutex> guard(w.lock);
  return w.cond.wait_for(guard, std::chrono::seconds(120), [&] {
    for (const std::string& e : w.events) {
      if (e.compare(0, 5, "line:") == 0 && e.find(text) != std::string::npos) return true;
    }
    return false;
  });
}

bool WaitForQueue() {
  QueueClient probe;
  for (int i = 0; i < 2000; ++i) {
    if (QueueOpen(VRN_QUEUE_NAME, &probe) == QUEUE_OK) {
      QueueClose(&probe);
      return true;
    }
    usleep(5000);
  }
  return false;
}

namespace {
LanguageLibrary* testLanguages = nullptr;

void ReleaseTestResources() {
  SetCurrentResources(nullptr);
  LngDllRelease(testLanguages);
  testLanguages = nullptr;
}
}  // namespace

void LoadTestResources() {
  static const ResourceModule* module = [] {
    testLanguages = LngDllInit("Vrn");
    atexit(ReleaseTestResources);
    return testLanguages ? LngLoadUsingChar(testLanguages, 'E', nullptr) : nullptr;
  }();
  SetCurrentResources(module);
}
