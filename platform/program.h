// Helper programs that the server starts and waits for (the command file of
// RQ_REGISTER_RUN, the sound player of a tone) and the start attributes that
// every program the server starts gets. No shell is involved: the arguments
// reach the program as they are.
#ifndef VRN_PLATFORM_PROGRAM_H
#define VRN_PLATFORM_PROGRAM_H

#include <spawn.h>
#include <sys/types.h>

// Initialises `attr` for a program started on the server's behalf: no signal
// blocked and every signal at its default, whatever the server has set up for
// itself; with `ownGroup`, in a process group of its own whose id is the
// program's pid. The caller destroys it.
void InitProgramSpawnAttr(posix_spawnattr_t* attr, bool ownGroup = true);

// What the program's standard descriptors are.
constexpr int PROGRAM_INHERIT = -1;   // the caller's
constexpr int PROGRAM_DEV_NULL = -2;  // /dev/null
struct ProgramIo {
  int input = PROGRAM_DEV_NULL;   // a descriptor of the caller, or one of the two above
  int output = PROGRAM_INHERIT;   // standard output and error: PROGRAM_INHERIT or PROGRAM_DEV_NULL
  bool ownGroup = true;           // see InitProgramSpawnAttr
};

// Starts `argv[0]` (looked up on PATH when it has no "/") with `argv` and the
// caller's environment. The program gets no descriptor of the caller but its
// standard ones. 0 with *pid set; otherwise an errno value and nothing runs.
int StartProgram(const char* const argv[], const ProgramIo& io, pid_t* pid);

// Waits for the program `pid` to end, at most `timeoutMs` milliseconds (< 0:
// without a limit). A program still running at the limit is killed (SIGKILL
// to it alone) and reaped. Returns its exit status, 128 plus the signal's
// number when a signal ended it, or -1 on the time limit or when it cannot be
// waited for.
int WaitProgram(pid_t pid, int timeoutMs);

#endif  // VRN_PLATFORM_PROGRAM_H
