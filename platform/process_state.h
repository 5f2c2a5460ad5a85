// Whether a process is on its way out. A process killed with SIGKILL keeps its
// descriptors (its sockets still accept, its locks are still held) until the
// kernel has torn down every one of its threads, some milliseconds later (more
// on a busy machine, where its threads may not even have run again yet).
#ifndef VRN_PLATFORM_PROCESS_STATE_H
#define VRN_PLATFORM_PROCESS_STATE_H

#include <sys/types.h>

// True when `pid` (in this process's pid namespace) names a process that has a
// SIGKILL pending, or whose main thread has begun to exit or is a zombie.
// False for a live process, and also for a pid that names no process (it
// cannot be told from a process that this namespace does not see).
bool ProcessIsEnding(pid_t pid);

#endif  // VRN_PLATFORM_PROCESS_STATE_H
