// Shared by the server core's integration tests: a window that records every
// post in order, settings for a test, the resource strings, client processes.
#ifndef VRN_TESTS_CORE_SUPPORT_H
#define VRN_TESTS_CORE_SUPPORT_H

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "settings.h"
#include "window_iface.h"
#include "test_files.h"

// Every post as one text: "line:TEXT", "threads", "sessions",
// "ended:TEXT:CODE", "overflow:ID", "global", "quit", "box:TITLE|TEXT".
struct RecordingWindow {
  std::mutex lock;
  std::condition_variable cond;
  std::vector<std::string> events;
  WindowInterface iface;

  RecordingWindow();
  ~RecordingWindow();
  void Clear();
  std::vector<std::string> Events();
  // Waits up to `seconds` until some event equals `event`; true when it came.
  bool WaitFor(const std::string& event, int seconds = 30);
  // Events that start with `prefix`, in order.
  std::vector<std::string> With(const std::string& prefix);
};

// Settings for a test: the documented defaults, the home directory from
// VRN_SERV, no header or footer file, every line shown.
ServerSettings TestSettings();
void Apply(const std::function<void(ServerSettings&)>& change);

// Loads the resource module so that the core's texts are the real ones.
void LoadTestResources();
std::string Text(unsigned id);

// The home directory (VRN_SERV, with its trailing slash) and a path in it.
std::string Home();
std::string HomeFile(const std::string& name);

// One run of the test client (tests/integration/core/core_client.cpp).
struct ClientRun {
  pid_t pid = 0;
  std::map<int, unsigned> tids;  // thread number -> kernel thread id
  int status = -1;               // exit status
};
ClientRun RunClient(const std::vector<std::string>& args);
// Starts the client without waiting; Finish collects it.
ClientRun StartClient(const std::vector<std::string>& args, int* stdoutFd);
void FinishClient(ClientRun* run, int stdoutFd);
std::string ClientPath();

// Waits until the dispatcher's queue can be opened. False after 10 seconds.
bool WaitForQueue();

// Sends one record from this process (pid of the test, tid of the caller).
bool SendFromTest(uint32_t code, const std::string& text);
// Sends a trace text from the test and waits until the dispatcher has shown
// it: everything queued before it has been handled.
bool Drain(RecordingWindow& w, const std::string& marker = "drain");

#endif  // VRN_TESTS_CORE_SUPPORT_H
