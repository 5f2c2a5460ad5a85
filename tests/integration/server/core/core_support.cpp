#include "core_support.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "child_process.h"
#include "queue.h"
#include "vrn_protocol.h"

ServerSettings CoreSettings() {
  ServerSettings s = TestSettings();
  s.traceProcTid1 = 0;
  s.traceUnknown = 1;
  s.traceMarkChange = 0;
  return s;
}

std::string ClientPath() {
  const char* dir = getenv("VRN_TEST_BIN_DIR");
  return std::string(dir ? dir : ".") + "/core_client";
}

ClientRun StartClient(const std::vector<std::string>& args, int* stdoutFd) {
  ClientRun run;
  std::vector<std::string> argv = {ClientPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  *stdoutFd = -1;
  const pid_t pid = StartChild(argv, {}, {}, stdoutFd);
  run.pid = pid > 0 ? pid : 0;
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
  if (run->pid > 0) {
    const int code = WaitChildExit(run->pid);
    // A client ended by a signal, such as 137 for SIGKILL, and a failed wait both leave status at
    // -1.
    if (code >= 0 && code < 128) run->status = code;
  }
  std::istringstream lines(out);
  std::string word;
  int number;
  unsigned tid;
  // "thread 1 4711" gives tids[1] = 4711; parsing ends at the first text that does not fit the
  // three fields.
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
  return WaitForLine(w, text);
}

bool WaitForLine(RecordingWindow& w, const std::string& part, int seconds) {
  std::unique_lock<std::mutex> guard(w.lock);
  return w.cond.wait_for(guard, std::chrono::seconds(seconds), [&] {
    for (const std::string& e : w.events) {
      if (e.compare(0, 5, "line:") == 0 && e.find(part) != std::string::npos) return true;
    }
    return false;
  });
}

std::string Gate(const std::string& name) { return HomeFile("gate-" + name); }

void Release(const std::string& gate) { WriteFile(gate, ""); }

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
