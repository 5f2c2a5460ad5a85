// Programs of the build run as child processes of the test: started and
// waited for, or run to their end with their output collected.
#ifndef VRN_TESTS_SCRIPT_CHILD_PROCESS_H
#define VRN_TESTS_SCRIPT_CHILD_PROCESS_H

#include <sys/types.h>

#include <functional>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test_files.h"

struct ChildResult {
  int exitCode = -1;  // 128 + signal when a signal ended it; -1 when it could not run
  int pid = 0;
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] looked up on PATH) in `cwd` with `env` added to (or
// replacing entries of) the environment, and waits for its end, at most
// `timeoutSeconds` (then it is killed).
ChildResult RunChild(const std::vector<std::string>& argv, const std::string& cwd = "",
                     const std::vector<std::string>& env = {}, int timeoutSeconds = 120);

// Starts `argv` (argv[0] looked up on PATH) without waiting. `set` holds
// NAME=VALUE entries that replace or add variables, `unset` names variables
// the child does not get. With `stdoutFd`, the child's standard output goes
// to a pipe whose read end is stored there (the caller closes it). The pid, or
// -1 when it could not be started.
pid_t StartChild(const std::vector<std::string>& argv, const std::vector<std::string>& set = {},
                 const std::vector<std::string>& unset = {}, int* stdoutFd = nullptr);

// Waits for child `pid`: its exit code, or 128 + the signal that ended it; -1
// when it did not end within `timeoutSeconds` (it is killed and reaped then).
int WaitChildExit(pid_t pid, int timeoutSeconds = 120);

std::string EnvOr(const char* name, const char* fallback);

// Polls `done` every 20 ms until it is true, at most `seconds`; its last answer.
bool WaitFor(const std::function<bool()>& done, int seconds = 30);

// A child that keeps running while the test looks at it. A thread of the test
// reaps it the moment it ends, so that a killed child leaves no zombie in /proc.
struct BackgroundChild {
  int pid = 0;  // 0 when it could not start
  std::thread reaper;
  std::shared_ptr<std::atomic<int>> status;  // -1 while it runs
};
// Starts `argv` (argv[0] looked up on PATH) and waits, at most 10 seconds, for
// its first line on standard output ("ready"); its other output is dropped.
// pid 0 when it did not start or said nothing in time (it is then killed).
BackgroundChild StartBackgroundChild(const std::vector<std::string>& argv);
// Starts tests/thread_probe with a known command name and thread count.
BackgroundChild StartThreadProbe(const std::string& name, int threads);
// Whether the child has ended (and was reaped).
bool BackgroundChildEnded(const BackgroundChild& child);
// Kills the child (when it still runs) and waits for it; returns its result
// code (128 + signal for a signal). Harmless for pid 0.
int EndBackgroundChild(BackgroundChild* child);

#endif  // VRN_TESTS_SCRIPT_CHILD_PROCESS_H
