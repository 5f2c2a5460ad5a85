// The start log that a client-started server leaves in the runtime
// directory (server_log.h): its tail, and the cause a failed start wrote.
#ifndef VRN_SAMPLE_VRNCTL_START_LOG_H
#define VRN_SAMPLE_VRNCTL_START_LOG_H

#include <sys/types.h>

#include <string>
#include <vector>

// The log's first line (who started the server) and its last 20 lines after
// it; none when there is no log.
std::vector<std::string> StartLogTail();

// When the log was started by process `starter`: the last line in which the
// server says why it ended ("vrnserv: WHY (exit code N)", or the toolkit's
// fatal error), or the client that it could not run the program, without
// the "vrnserv: " prefix. "" when there is none or the log is
// another process's.
std::string StartFailureCause(pid_t starter);

#endif  // VRN_SAMPLE_VRNCTL_START_LOG_H
