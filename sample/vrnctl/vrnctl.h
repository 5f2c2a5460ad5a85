// vrnctl's commands. Each returns the program's exit status (0 success, 1
// failure, said on standard error; stop --wait: the server's exit code), or
// USAGE_ERROR for a wrong command line, for which the caller prints the usage
// and exits with 2.
#ifndef VRN_SAMPLE_VRNCTL_H
#define VRN_SAMPLE_VRNCTL_H

#include <stdio.h>

#include <string>
#include <vector>

constexpr int USAGE_ERROR = -1;

int RunStatus(const std::vector<std::string>& args);
int RunStop(const std::vector<std::string>& args);
int RunTrace(const std::vector<std::string>& args);

// Explains on `out` why no server could be reached: a runtime directory that
// is refused, else "no trace server is running" and the tail of the start
// log when a start left one.
void ExplainNoServer(FILE* out);

// True when a server reads the request queue of this runtime directory.
bool QueueAnswers();

// True while a server is coming up: its ready semaphore exists but is not
// posted yet.
bool ServerStarting();

// The fields of one line of a status channel reply, split at tabs; the
// texts stay escaped, which keeps control bytes off the terminal.
std::vector<std::string> StatusFields(const std::string& line);

#endif  // VRN_SAMPLE_VRNCTL_H
