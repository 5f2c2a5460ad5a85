// The start log: standard error of a server that a client starts detached,
// kept in the runtime directory (VRN_SERVER_LOG_NAME, mode 0600) so that the
// reason of a failed start can be read afterwards (vrnctl status shows it).
#ifndef VRN_PLATFORM_SERVER_LOG_H
#define VRN_PLATFORM_SERVER_LOG_H

#include <sys/types.h>

#include <string>

// Largest size the server lets its log grow to (see TrimStderrLog).
constexpr off_t SERVER_LOG_MAX_BYTES = 256 * 1024;

// The local time as the log writes it: "YYYY-MM-DD hh:mm:ss".
std::string LogTimeStamp();

// The log's path by the runtime directory's rules; nothing is checked.
std::string ServerLogPath();

// Opens the log for a server that is about to be started: created or emptied,
// for reading (which TrimStderrLog needs) and appending, close-on-exec, and
// writes its first line, which names the
// starting process and `commandLine`. The caller owns the descriptor and
// passes it on as the server's standard error. -1 when the runtime directory
// is refused or the file cannot be opened.
int OpenServerLogForStart(const char* commandLine);

// Keeps standard error bounded when it is a log opened as
// OpenServerLogForStart does (a regular file open for reading and appending;
// anything else is left alone): once it holds
// more than `maxBytes`, it is cut to its last quarter, from a line start, under
// a line that says so. Returns true when it cut. Cheap enough to call every
// few seconds.
bool TrimStderrLog(off_t maxBytes);

#endif  // VRN_PLATFORM_SERVER_LOG_H
