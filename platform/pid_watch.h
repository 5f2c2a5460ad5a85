// Watching another process: a pidfd that becomes readable when the process
// ends, and whether a process holds a given open file.
#ifndef VRN_PLATFORM_PID_WATCH_H
#define VRN_PLATFORM_PID_WATCH_H

#include <sys/types.h>

// A pidfd of `pid` (close-on-exec), to poll for its end; -1 when there is no
// such process (or the system has no pidfds). The caller closes it.
int PidWatchOpen(pid_t pid);

// True once the watched process has ended (the pidfd is readable). Never
// waits. A descriptor of -1 counts as ended.
bool PidWatchEnded(int pidfd);

// True when process `pid` has the file that `fd` (of this process) is open
// on among its own open descriptors: same device and inode. Reads
// /proc/PID/fd, so it needs the right to look at that process's descriptors
// (the same user, or root).
bool ProcessHoldsFile(pid_t pid, int fd);

#endif  // VRN_PLATFORM_PID_WATCH_H
