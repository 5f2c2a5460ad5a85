// Runs a program of the build as a child process and collects its output.
#ifndef VRN_TESTS_SCRIPT_CHILD_PROCESS_H
#define VRN_TESTS_SCRIPT_CHILD_PROCESS_H

#include <string>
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

std::string EnvOr(const char* name, const char* fallback);

#endif  // VRN_TESTS_SCRIPT_CHILD_PROCESS_H
