// vrnctl's commands. Each returns the program's exit status (0 success, 1
// failure, said on standard error; stop --wait: the server's exit code; the
// codes of wait and diff are their own), or USAGE_ERROR for a wrong command
// line, after saying what was wrong with SayUsageError; the caller then
// prints the command's usage and exits with 2.
#ifndef VRN_SAMPLE_VRNCTL_H
#define VRN_SAMPLE_VRNCTL_H

#include <stdio.h>

#include <string>
#include <vector>

constexpr int USAGE_ERROR = -1;

int RunStatus(const std::vector<std::string>& args);
int RunList(const std::vector<std::string>& args);
int RunStop(const std::vector<std::string>& args);
int RunTrace(const std::vector<std::string>& args);
int RunGlobal(const std::vector<std::string>& args);
int RunFollow(const std::vector<std::string>& args);
int RunWait(const std::vector<std::string>& args);
int RunDiff(const std::vector<std::string>& args);

// Prints "vrnctl: WHY" on standard error; returns false, for the caller's
// return.
bool SayUsageError(const std::string& why);

// Explains on `out` why no server could be reached: a runtime directory that
// is refused, else "no trace server is running" and the tail of the start
// log when a start left one.
void ExplainNoServer(FILE* out);

// After VrnInitProcess returned FALSE: the cause a failed start wrote into
// its log when there is one ("the trace server could not start: ..."),
// else what ExplainNoServer says.
void ExplainFailedConnect(FILE* out);

#endif  // VRN_SAMPLE_VRNCTL_H
