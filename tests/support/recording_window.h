// A stand-in for the main window in core tests: installed as the core's
// window interface, and as a consumer of a trace output's lines, for its
// lifetime. It records every post, box and shown line in order and answers
// boxes with `boxAnswer`; it also keeps every line record it got.
#ifndef VRN_TESTS_RECORDING_WINDOW_H
#define VRN_TESTS_RECORDING_WINDOW_H

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "line_history.h"
#include "registry.h"
#include "trace_output.h"
#include "trace_sync.h"
#include "window_iface.h"

// A registry, sync bookkeeping and trace output of a test's own, instead of
// the server's; at its end the files still open are closed (footers written
// by the settings then in force) and the records freed.
struct TestOutput {
  Registry registry;
  TraceSync sync;
  TraceOutput out{registry, sync};
  TestOutput() = default;
  TestOutput(const TestOutput&) = delete;
  TestOutput& operator=(const TestOutput&) = delete;
  ~TestOutput();
};

// Every post as one text: "line:TEXT" (a record the view shows: monitored),
// "threads", "sessions", "ended:TEXT:CODE", "overflow:ID", "global", "drops",
// "quit", "box:TITLE|TEXT".
struct RecordingWindow {
  std::mutex lock;
  std::condition_variable cond;
  std::vector<std::string> events;
  std::vector<KeptLine> records;  // every record, monitored or not, in the order taken
  int boxAnswer = MBID_OK;
  unsigned lastBoxStyle = 0;
  WindowInterface iface;
  TraceOutput& output;

  explicit RecordingWindow(TraceOutput& out = ServerOutput());
  ~RecordingWindow();
  void Clear();
  std::vector<std::string> Events();
  std::vector<KeptLine> Records();
  // Waits up to `seconds` until some event equals `event`; true when it came.
  bool WaitFor(const std::string& event, int seconds = 30);
  // Waits up to `seconds` until `done` holds for the events; true when it did.
  bool WaitUntil(const std::function<bool(const std::vector<std::string>&)>& done,
                 int seconds = 30);
  // Events that start with `prefix`, in order.
  std::vector<std::string> With(const std::string& prefix);
};

#endif  // VRN_TESTS_RECORDING_WINDOW_H
