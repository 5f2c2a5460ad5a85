// Knowing that another thread or process has gone to sleep in the kernel, for
// tests of a wake-up: waking a task that has not reached its wait yet would
// test a different path (it finds the state changed and never sleeps).
#ifndef VRN_TESTS_BLOCKED_TASK_H
#define VRN_TESTS_BLOCKED_TASK_H

#include <sys/types.h>

// Waits until task `tid` (a thread of this process, or a child process's id)
// is blocked in system call `number` (SYS_futex, SYS_sendmsg, ...), as
// /proc/TID/syscall shows it. False when `timeoutMs` passes first, or when the
// file cannot be read (the task has ended, or the kernel hides it).
bool WaitUntilBlockedIn(pid_t tid, long number, int timeoutMs);

#endif  // VRN_TESTS_BLOCKED_TASK_H
