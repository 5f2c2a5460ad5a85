// A stand-in for the main window in core tests: installed as the core's
// window interface for its lifetime, it records every post and box in order
// and answers boxes with `boxAnswer`.
#ifndef VRN_TESTS_RECORDING_WINDOW_H
#define VRN_TESTS_RECORDING_WINDOW_H

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "window_iface.h"

// Every post as one text: "line:TEXT", "threads", "sessions",
// "ended:TEXT:CODE", "overflow:ID", "global", "drops", "quit", "box:TITLE|TEXT".
struct RecordingWindow {
  std::mutex lock;
  std::condition_variable cond;
  std::vector<std::string> events;
  int boxAnswer = MBID_OK;
  unsigned lastBoxStyle = 0;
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

#endif  // VRN_TESTS_RECORDING_WINDOW_H
