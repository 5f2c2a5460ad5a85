// Process descriptors (pidfd): a handle on one process that stays on that
// process when its id is taken again by another one. A check of a process's
// identity and a signal through the same descriptor therefore reach one and
// the same process, and a descriptor becomes readable (poll) once its process
// has ended.
#ifndef VRN_PLATFORM_PIDFD_H
#define VRN_PLATFORM_PIDFD_H

#include <stdint.h>
#include <sys/types.h>

// A descriptor of process `pid` (close-on-exec); -1 with errno set when there
// is no such process (ESRCH) or the kernel refuses.
int PidfdOpen(pid_t pid);

// Sends `signal` to the process of `pidfd`. False with errno set when it could
// not be sent (ESRCH: the process has ended).
bool PidfdSignal(int pidfd, int signal);

enum SignalOutcome {
  SIGNAL_SENT,       // the process that was named got the signal
  SIGNAL_GONE,       // it has ended (a zombie included): nothing was sent
  SIGNAL_NOT_SAME,   // the pid belongs to another process now: nothing was sent
  SIGNAL_FAILED      // it is there, but the signal was refused (another user's)
};

// Sends `signal` to process `pid` only when it is still the process that
// started at `startTime` (clock ticks after boot, process_list.h) and, when
// `name` is given, whose command name is `name`. The process is held by a
// pidfd from before the check to the signal, so a pid taken again meanwhile
// is never signalled.
SignalOutcome SignalSameProcess(pid_t pid, uint64_t startTime, const char* name, int signal);

#endif  // VRN_PLATFORM_PIDFD_H
