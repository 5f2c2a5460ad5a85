// Programs started in sessions of their own, and killing a process.
//
// A session is one program started without a shell: its parameter text is
// split into arguments by SplitSessionParameters, it runs in a process group
// of its own whose id is the program's process id, and it gets a small session
// id (1, 2, ...) that is never given out again while this process runs.
//
// The end of a related session is learnt by one watcher thread (a pidfd per
// program), which reaps the program and calls the session-end callback with
// the session id and the result code: the exit status, or 128 plus the number
// of the signal that ended it. Independent sessions are reaped as well, but
// their end is not reported.
#ifndef VRN_PLATFORM_SESSION_H
#define VRN_PLATFORM_SESSION_H

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

// Called on the watcher thread, once per ended related session.
typedef void (*SessionEndedCallback)(void* context, uint32_t sessionId, uint32_t resultCode);

// Installs the callback (nullptr: ends are not reported). Set it before the
// first related session starts; an end seen without a callback is dropped.
void SetSessionEndedCallback(SessionEndedCallback callback, void* context);

// Splits a parameter text into arguments. Blanks and tabs separate arguments;
// a double quote starts or ends a quoted part, in which blanks are kept; the
// quotes themselves are dropped, and "" gives an empty argument. A backslash
// directly before a double quote makes the quote literal; any other backslash
// is kept as it is. No other character has a meaning.
std::vector<std::string> SplitSessionParameters(const char* parameters);

// Starts `program` (looked up on PATH when it has no "/") with the arguments
// of `parameters`. `related`: the end is reported to the callback. On success
// returns 0 and sets *sessionId and *pid; otherwise returns an errno value
// (ENOENT for a program that cannot be found or run, EOVERFLOW when the
// session ids are used up) and nothing was started.
int SessionStart(const char* program, const char* parameters, bool related,
                 uint32_t* sessionId, pid_t* pid);

// Ends the session's process group (SIGKILL). 0, or ESRCH when the session
// has already ended or was never started.
int SessionStop(uint32_t sessionId);

// Whether the session still runs: 0, or ESRCH for an unknown or ended one.
// Bringing its windows to the front is the window system's business
// (server/ui/dialogs/session_window.h).
int SessionSelect(uint32_t sessionId);

// Sends SIGKILL to that one process. 0, or an errno value.
int KillProcess(pid_t pid);

#endif  // VRN_PLATFORM_SESSION_H
